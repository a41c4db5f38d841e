#!/usr/bin/env python3
"""Writes src/numbers/power_table.h: the extended values nearest to 10^(8 * 2^k).

Each power is an exact Python integer, rounded to the nearest extended value,
ties to even (tools/extended_fields.py). Run from the top of
the tree:  python3 tools/gen_power_table.py > src/numbers/power_table.h
"""

from extended_fields import nearest, print_footer, print_header


print_header("gen_power_table.py", [
    "kPowerTable[k] is the extended value nearest to 10^(8 * 2^k), rounded to",
    "nearest with ties to even from the exact integer. Entries 0 and 1 (10^8 and",
    "10^16) are exact; from 10^32 on they are rounded.",
])
print("inline constexpr int kPowerTableSize = 10;")
print("inline constexpr ExtendedBits kPowerTable[kPowerTableSize] = {")
for k in range(10):
    e = 8 * 2 ** k
    _, field, sig = nearest(10 ** e)
    exact = "exact" if sig * 2 ** (field - 16383) == 10 ** e * 2 ** 63 else "rounded"
    print("    {false, 0x%04X, 0x%016XULL},  // 10^%d, %s" % (field, sig, e, exact))
print("};")
print_footer()
