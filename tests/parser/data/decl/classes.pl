class Point 1.0 :isa(Shape) :repr(x) {
    field $x :param = 0;
    field @history;
    method area($scale) { $x * $scale }
    ADJUST { $x //= 0 }
}
class Empty :isa() { }
