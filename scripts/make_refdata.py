#!/usr/bin/env python3
"""Generates the default reference data data/dbase.xml and data/airports.xml.

    scripts/make_refdata.py --source DIR

DIR holds aircraft_types.csv, airlines.csv, airports.csv and registrations_sample.csv
(described, with their sources and licences, in data/SOURCES.md). The output is
deterministic: the same input gives the same bytes. Python 3 standard library only.
"""

import argparse
import csv
import pathlib
import sys
from xml.sax.saxutils import quoteattr

ROOT = pathlib.Path(__file__).resolve().parent.parent
PER_ELEMENT = 20  # codes per list element, to keep the files readable and their diffs small

# Helicopter, gyroplane and tilt-rotor species of the ICAO description, and the special
# designators for rotorcraft.
ROTOR_SPECIES = {"H", "G", "T"}
ROTOR_SPECIALS = {"UHEL", "GYRO", "VFHC"}
# ICAO gives these as "L/M"; the source writes them as M. The light twins stay Light.
LIGHT_DESPITE_M = {"AT8T", "B350", "BE20"}

# Types built, or flown today, only as freighters or outsize transports.
CARGO_TYPES = ["A124", "A225", "A337", "A3ST", "AN12", "AN22", "BELF", "BLCF", "IL76", "SGUP"]

# All-cargo airlines whose names do not say so (the others are found by their names).
CARGO_AIRLINES = ["ABX", "ATN", "BCS", "BOX", "CKS", "CLX", "DHK", "DHX", "FDX", "GTI", "SWN", "TAY", "UPS"]
CARGO_WORDS = ("cargo", "freight")

# The demo run's scenery publisher: made up, as its scenery is (data/demo/EHAM_stands.csv, made
# into a BGL file and an archived stand file by tools/demo). Its archive holds the demo airport
# with all its stands, so the demo's scenery scan links the airport and collects nothing.
DEMO_PUBLISHER_NAMES = "Demo Apron Works,DemoApronWorks"
DEMO_PUBLISHER_AIRPORTS = "EHAM35"

# Families of airliners that can stand in for one another when no livery of the own type is
# installed. Hand-made; types missing from the type table are left out.
SIMILAR_GROUPS = [
    "A318,A319,A320,A321",
    "A19N,A20N,A21N",
    "A306,A30B,A310",
    "A332,A333,A338,A339",
    "A342,A343,A345,A346",
    "A359,A35K",
    "AT43,AT45,AT46,AT72,AT75,AT76",
    "B732,B733,B734,B735",
    "B736,B737,B738,B739",
    "B37M,B38M,B39M,B3XM",
    "B742,B743,B744,B748",
    "B752,B753",
    "B762,B763,B764",
    "B772,B773,B77L,B77W",
    "B788,B789,B78X",
    "BCS1,BCS3",
    "CRJ2,CRJ7,CRJ9,CRJX",
    "DH8A,DH8B,DH8C,DH8D",
    "E170,E175,E190,E195",
    "E290,E295",
    "MD81,MD82,MD83,MD87,MD88,MD90",
]


def read_csv(directory, name):
    with open(directory / name, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def category(row):
    """The size category of a type; see data/SOURCES.md for the rule."""
    code, wtc, hint = row["icao_type"], row["wtc"], row["category_hint"]
    species = row["icao_desc"][:1]
    if species in ROTOR_SPECIES or code in ROTOR_SPECIALS:
        return "rotorcraft"
    if hint == "High performance":
        return "high_performance"
    if wtc in ("H", "J"):
        return "heavy"
    if hint == "Business jet":
        return "buzjet"
    if wtc == "M" and code not in LIGHT_DESPITE_M:
        return "large"
    return "light"


def list_elements(element, attribute, codes, indent="  "):
    codes = list(codes)
    lines = []
    for i in range(0, len(codes), PER_ELEMENT):
        text = ",".join(codes[i:i + PER_ELEMENT])
        lines.append(f"{indent}<{element} {attribute}={quoteattr(text)}/>")
    return lines


def section(name, lines):
    if not lines:
        return [f"<{name}/>"]
    return [f"<{name}>"] + lines + [f"</{name}>"]


def make_dbase(src):
    types = read_csv(src, "aircraft_types.csv")
    airlines = read_csv(src, "airlines.csv")
    registrations = read_csv(src, "registrations_sample.csv")

    type_codes = sorted(r["icao_type"] for r in types)
    known_types = set(type_codes)
    sets = {"high_performance": [], "heavy": [], "large": [], "buzjet": [], "rotorcraft": []}
    hint_names = {"high_performance": "High performance", "heavy": "Heavy", "large": "Large",
                  "buzjet": "Business jet", "rotorcraft": "Rotorcraft", "light": "Light"}
    disagreements = []
    for r in sorted(types, key=lambda r: r["icao_type"]):
        c = category(r)
        if c != "light":
            sets[c].append(r["icao_type"])
        if r["category_hint"] and hint_names[c] != r["category_hint"]:
            disagreements.append(r["icao_type"])
    if disagreements:
        print(f"category differs from the source's hint for: {' '.join(disagreements)}", file=sys.stderr)

    cargo_types = [t for t in CARGO_TYPES if t in known_types]
    # Only the CC0 part of the airline table: codes from the VRS rows.
    cc0_airlines = [a for a in airlines if a["source"] in ("vrs", "vrs+openflights")]
    # ZZZ: the airline of generic liveries, which a livery scan must take as a known code.
    airline_codes = sorted({a["icao"] for a in cc0_airlines} | {"ZZZ"})
    cargo_airlines = sorted({a["icao"] for a in cc0_airlines
                             if any(w in a["name"].lower() for w in CARGO_WORDS)} |
                            (set(CARGO_AIRLINES) & set(airline_codes)))
    cargo_set = set(cargo_airlines)

    groups = []
    for g in SIMILAR_GROUPS:
        members = [t for t in g.split(",") if t in known_types]
        if len(members) >= 2:
            groups.append(members)

    wingspans = [(r["icao_type"], r["wingspan_m"]) for r in sorted(types, key=lambda r: r["icao_type"])
                 if r["wingspan_m"]]

    seen = set()
    records = []
    for r in registrations:
        reg = r["registration"]
        if reg in seen:
            continue  # the first row of a registration wins, as in the program
        seen.add(reg)
        records.append(r)

    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- Generated by scripts/make_refdata.py; sources, licences and rules in data/SOURCES.md. -->",
           "<!-- The sections stand side by side at the top level. -->"]
    out += section("aircrafts", list_elements("aircraft", "types", type_codes))
    out += section("high_performance", list_elements("hpf", "types", sets["high_performance"]))
    out += section("heavy", list_elements("hvy", "types", sets["heavy"]))
    out += section("large", list_elements("lar", "types", sets["large"]))
    out += section("buzjet", list_elements("bzj", "types", sets["buzjet"]))
    out += section("rotorcraft", list_elements("rot", "types", sets["rotorcraft"]))
    out += section("cargo_types", list_elements("cargo_type", "types", cargo_types))
    out += section("similar_types", [f"  <similar types={quoteattr(','.join(g))}/>" for g in groups])
    out += section("ICAO_airlines", list_elements("ICAO", "codes", airline_codes))
    out += section("cargo_operators", list_elements("ICAO", "codes", cargo_airlines))
    out += section("publishers", [f"  <pub names={quoteattr(DEMO_PUBLISHER_NAMES)}/>"])
    out += section("wingspans", [f"  <wingspan type={quoteattr(t)} meters={quoteattr(m)}/>" for t, m in wingspans])
    out += section("fixes", [])
    out += ["<!-- Required section; the default data knows of no archived stand files, hence one empty item. -->"]
    out += section("simaddonsP3D", ['  <simaddonP3D arpts=" "/>'])
    demo_publisher = DEMO_PUBLISHER_NAMES.split(",")[0]
    out += section("thirdpartiesP3D", [f"  <thirdpartieP3D pub={quoteattr(demo_publisher)} "
                                       f"arpts={quoteattr(DEMO_PUBLISHER_AIRPORTS)}/>"])
    db = []
    for r in records:
        attrs = f"reg={quoteattr(r['registration'])} airl={quoteattr(r['operator_icao'])} type={quoteattr(r['icao_type'])}"
        if r["operator_icao"] in cargo_set or r["icao_type"] in cargo_types:
            attrs += ' cargo="true"'
        db.append(f"  <db {attrs}/>")
    out += section("dbase", db)
    (ROOT / "data" / "dbase.xml").write_text("\n".join(out) + "\n", encoding="utf-8")
    print(f"dbase.xml: {len(type_codes)} types ({', '.join(f'{k} {len(v)}' for k, v in sets.items())}), "
          f"{len(cargo_types)} cargo types, {len(groups)} similar groups, {len(airline_codes)} airlines, "
          f"{len(cargo_airlines)} cargo operators, {len(wingspans)} wingspans, {len(records)} registrations")


def make_airports(src):
    airports = read_csv(src, "airports.csv")
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- Generated by scripts/make_refdata.py; sources, licences and rules in data/SOURCES.md. -->",
           "<airports>"]
    kept = skipped = 0
    for a in sorted(airports, key=lambda a: a["icao"]):
        if not a["elevation_ft"]:
            skipped += 1  # the table needs an elevation
            continue
        out.append(f"  <airport code={quoteattr(a['icao'])} iata={quoteattr(a['iata'])} lat={quoteattr(a['lat'])} "
                   f"lon={quoteattr(a['lon'])} alt={quoteattr(a['elevation_ft'])} stands=\"0\"/>")
        kept += 1
    out.append("</airports>")
    (ROOT / "data" / "airports.xml").write_text("\n".join(out) + "\n", encoding="utf-8")
    print(f"airports.xml: {kept} airports, {skipped} without elevation left out")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, type=pathlib.Path,
                        help="folder with aircraft_types.csv, airlines.csv, airports.csv, registrations_sample.csv")
    args = parser.parse_args()
    make_dbase(args.source)
    make_airports(args.source)


if __name__ == "__main__":
    main()
