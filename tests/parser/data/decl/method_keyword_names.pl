use v5.38;
use experimental 'class';
class Timer {
    method defer ($cb) { $cb->() }
    method field { 1 }
}
