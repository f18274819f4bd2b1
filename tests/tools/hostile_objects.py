"""Arguments a careless or hostile caller gives, shared by the Python tests and the stress tool
(tests/stress/hostile_args.py): objects whose protocols raise or lie, subclasses of the plain
types, and deeply nested or self-referencing lists."""


class HostileError(Exception):
    """Raised by the hostile objects' own methods: it must reach the caller as itself."""


class Index:
    """An integer by the index protocol only, as numpy integers are."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class RaisingBool:
    def __bool__(self):
        raise HostileError("__bool__")


class RaisingIndex:
    def __index__(self):
        raise HostileError("__index__")

    def __bool__(self):
        return True


class HugeIndex:
    def __index__(self):
        return 2 ** 200


class StrIndex:
    def __index__(self):
        return "7"


class RaisingStr:
    def __str__(self):
        raise HostileError("__str__")

    __repr__ = __str__


class IntSub(int):
    pass


class StrSub(str):
    pass


class FloatSub(float):
    pass


def nested(depth, leaf=1):
    value = leaf
    for _ in range(depth):
        value = [value]
    return value


def self_referencing():
    loop = [1]
    loop.append(loop)
    return loop
