async sub f { }
async sub g :async { }
