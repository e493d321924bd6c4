class OptimizationParametersMixin:
    pass
