from testkit import native_test_module

native_test_module("qv_bases_probe")
