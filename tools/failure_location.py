#!/usr/bin/env python3
"""Names the source line of a failure location "UUUU:LLLL".

The exit report and KORVEL.ERR give a runtime failure's location as the unit
number of the source file (a 16-bit hash of its base name) and the line:
    tools/failure_location.py 3A7F:00C2
prints the file(s) of that unit and the line. "FFFF:00nn" is a fatal signal nn.
"""
import pathlib
import sys


def unit_number(name: str) -> int:
    h = 2166136261
    for byte in name.encode():
        h ^= byte
        h = (h * 16777619) & 0xFFFFFFFF
    return ((h >> 16) ^ (h & 0xFFFF)) & 0xFFFF


def main() -> int:
    if len(sys.argv) != 2 or ":" not in sys.argv[1]:
        print(__doc__.strip())
        return 2
    unit_text, line_text = sys.argv[1].split(":", 1)
    unit, line = int(unit_text, 16), int(line_text, 16)
    if unit == 0xFFFF:
        print(f"fatal signal {line}")
        return 0
    root = pathlib.Path(__file__).resolve().parent.parent
    found = [p for p in sorted((root / "src").rglob("*"))
             if p.suffix in (".cpp", ".h") and unit_number(p.name) == unit]
    for path in found:
        print(f"{path.relative_to(root)}:{line}")
    if not found:
        print(f"no source file has unit number {unit_text}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
