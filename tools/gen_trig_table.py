#!/usr/bin/env python3
"""Writes src/numbers/trig_table.h: the constants of the extended sine and cosine.

pi comes from Machin's formula, pi = 16 atan(1/5) - 4 atan(1/239), summed in
exact integers to 400 bits. From it:
  - pi/2 split into three 24-bit parts and a 64-bit rest, so that k times each
    of the first three is exact for k < 2^40 (the reduction of arguments);
  - 2/pi, the extended value nearest to it (to pick k);
  - pi/4, the extended value nearest to it (below it, no reduction);
  - (-1)^n / (2n+1)! and (-1)^n / (2n)!, the nearest extended values (the
    Taylor coefficients of sine and cosine on [-pi/4, pi/4]).
Run from the top of the tree:  python3 tools/gen_trig_table.py > src/numbers/trig_table.h
"""
from fractions import Fraction

from extended_fields import nearest, print_footer, print_header

BITS = 400


def atan_inverse(x, scale):
    """atan(1/x) * 2^scale, by its alternating series in integers."""
    total, term, n, sign = 0, (1 << scale) // x, 1, 1
    while term:
        total += sign * (term // n)
        term //= x * x
        n += 2
        sign = -sign
    return total


PI = Fraction(16 * atan_inverse(5, BITS + 20) - 4 * atan_inverse(239, BITS + 20), 1 << (BITS + 20))


def line(name, bits, comment):
    return "inline constexpr ExtendedBits %s{%s, 0x%04X, 0x%016XULL};  // %s" % (
        name, "true" if bits[0] else "false", bits[1], bits[2], comment)


def truncated(q, bits):
    """q cut (towards zero) to `bits` significant bits."""
    e = 0
    while Fraction(2) ** (e + 1) <= q:
        e += 1
    while Fraction(2) ** e > q:
        e -= 1
    unit = Fraction(2) ** (e - bits + 1)
    m = (q / unit).numerator // (q / unit).denominator
    return m * unit


half_pi = PI / 2
parts = []
rest = half_pi
for _ in range(3):
    part = truncated(rest, 24)
    parts.append(part)
    rest -= part

print_header("gen_trig_table.py", [
    "Constants of the extended sine and cosine, derived from pi by Machin's",
    "formula in exact arithmetic (see the generator).",
])
print("// pi/2 = kHalfPi1 + kHalfPi2 + kHalfPi3 + kHalfPi4: three 24-bit parts, so")
print("// that k times each is exact for k < 2^40, and the rest to 64 bits.")
for i, part in enumerate(parts):
    print(line("kHalfPi%d" % (i + 1), nearest(part), "24 bits, exact"))
print(line("kHalfPi4", nearest(rest), "the rest, rounded"))
print(line("kTwoOverPi", nearest(2 / PI), "2/pi, rounded"))
print(line("kQuarterPi", nearest(PI / 4), "pi/4, rounded"))
print()
print("// Taylor coefficients, the nearest extended values: sine's (-1)^n/(2n+1)!")
print("// from n = 1 and cosine's (-1)^n/(2n)! from n = 1. On |r| <= pi/4 the first")
print("// term left out is below 2^-67 of the result.")
factorial = [1]
for i in range(1, 40):
    factorial.append(factorial[-1] * i)
SIN_TERMS, COS_TERMS = 9, 9
print("inline constexpr int kSineTerms = %d;" % SIN_TERMS)
print("inline constexpr ExtendedBits kSineCoefficients[kSineTerms] = {")
for n in range(1, SIN_TERMS + 1):
    b = nearest(Fraction((-1) ** n, factorial[2 * n + 1]))
    print("    {%s, 0x%04X, 0x%016XULL},  // %s1/%d!" % ("true" if b[0] else "false", b[1], b[2], "-" if n % 2 else "", 2 * n + 1))
print("};")
print("inline constexpr int kCosineTerms = %d;" % COS_TERMS)
print("inline constexpr ExtendedBits kCosineCoefficients[kCosineTerms] = {")
for n in range(1, COS_TERMS + 1):
    b = nearest(Fraction((-1) ** n, factorial[2 * n]))
    print("    {%s, 0x%04X, 0x%016XULL},  // %s1/%d!" % ("true" if b[0] else "false", b[1], b[2], "-" if n % 2 else "", 2 * n))
print("};")
print_footer()
