class QuarvelDetector:
    pass
