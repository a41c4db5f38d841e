"""The fields of extended values, for the generators of the constant tables.

An extended value (the x87 80-bit format) is a sign, a 15-bit exponent field
biased by 16383 and a 64-bit significand with its leading bit explicit.
"""
from fractions import Fraction

BIAS = 16383


def nearest(q, bits=64):
    """(negative, exponent field, significand) of the value nearest to the
    rational q with a `bits`-bit significand, ties to even; the significand
    is given in its 64-bit form."""
    q = Fraction(q)
    negative = q < 0
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    while Fraction(2) ** e > q:
        e -= 1
    while Fraction(2) ** (e + 1) <= q:
        e += 1
    scaled = q / Fraction(2) ** (e - bits + 1)
    m = scaled.numerator // scaled.denominator
    rest = scaled - m
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and m & 1):
        m += 1
    if m == 1 << bits:
        m >>= 1
        e += 1
    return negative, e + BIAS, m << (64 - bits)
