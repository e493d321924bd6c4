import os
import sys

# The fuzz, layout and memory helpers sit beside the tests, and the fuzz
# children run them as scripts from here.
sys.path.insert(0, os.path.dirname(__file__))
