#!/usr/bin/env python3
"""Generates the demo install of AI liveries and its livery catalogue.

    scripts/make_demo_liveries.py [--install DIR] [--catalogue FILE] [--check FILE]

--install DIR     lays out DIR/SimObjects/Airplanes: one model folder per aircraft type that the
                  generated Amsterdam traffic of tools/rtservice flies, each with an aircraft.cfg
                  of [fltsim.N] sections (one per airline flying the type, and one more with the
                  registration of an airframe the reference data knows), the model. and texture.
                  folders and the .air file the sections name. Folders of an earlier run are
                  replaced; nothing else under DIR is touched.
--catalogue FILE  writes the matching catalogue (output\\LiveriesScanned.xml of the program
                  folder): the meta block, then one <liv> per livery, by airline, type and title.
--check FILE      exits with 1 when FILE differs from the catalogue this script writes.

The committed demo catalogue is regenerated with
    scripts/make_demo_liveries.py --catalogue data/demo/LiveriesScanned.xml
Inputs: tools/rtservice/traffic_generator.cpp (the airframes), data/dbase.xml (airlines, types,
registrations), src/core/version.h and src/core/parameters.cpp (the meta block). The same inputs
give the same bytes.
"""
import argparse
import os
import re
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRAFFIC = os.path.join(ROOT, "tools", "rtservice", "traffic_generator.cpp")
DBASE = os.path.join(ROOT, "data", "dbase.xml")
VERSION_H = os.path.join(ROOT, "src", "core", "version.h")
PARAMETERS_CPP = os.path.join(ROOT, "src", "core", "parameters.cpp")

TITLE_PREFIX = "VLMR Demo"
FOLDER_PREFIX = "VLMR Demo "
# Fixed, so that the catalogue does not change from one run to the next.
CATALOGUE_DATE = "January 01, 2026"

# Names shown in titles, static height of the centre of gravity (ft) and static pitch (deg).
TYPES = {
    "A20N": ("Airbus A320neo", 7.0, 0.5),
    "A21N": ("Airbus A321neo", 7.2, 0.3),
    "A320": ("Airbus A320", 7.0, 0.5),
    "A359": ("Airbus A350-900", 10.5, 0.2),
    "A35K": ("Airbus A350-1000", 10.8, 0.1),
    "B38M": ("Boeing 737 MAX 8", 6.6, 0.6),
    "B738": ("Boeing 737-800", 6.5, 0.6),
    "B789": ("Boeing 787-9", 10.2, 0.2),
    "B78X": ("Boeing 787-10", 10.4, 0.1),
    "BCS3": ("Airbus A220-300", 6.0, 0.8),
    "E295": ("Embraer E195-E2", 6.2, 0.7),
}


def fail(text):
    print(f"make_demo_liveries: {text}", file=sys.stderr)
    sys.exit(1)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def airframes():
    """(registration, type, callsign prefix) of every airframe of the generated traffic."""
    found = re.findall(r'\{0x[0-9a-fA-F]+,\s*"([^"]+)",\s*"([^"]+)",\s*"([^"]+)"\}', read(TRAFFIC))
    if not found:
        fail(f"no airframes found in {TRAFFIC}")
    return found


class Dbase:
    def __init__(self, path):
        # The sections stand side by side at the top level: one root is put around them.
        text = re.sub(r"^<\?xml[^>]*\?>", "", read(path))
        root = ET.fromstring(f"<all>{text}</all>")
        self.types = set()
        for node in root.iter("aircraft"):
            self.types.update(t for t in node.get("types", "").split(",") if t)
        self.airlines = set()
        for node in root.findall("ICAO_airlines/ICAO"):
            self.airlines.update(c for c in node.get("codes", "").split(",") if c)
        self.registrations = {}
        for node in root.findall("dbase/db"):
            self.registrations[node.get("reg")] = (
                node.get("opr") or node.get("airl", ""),
                node.get("type", ""),
                node.get("cargo", "false").lower() == "true",
            )


class Livery:
    def __init__(self, airline, type_code, registration=""):
        self.airline = airline
        self.type = type_code
        self.registration = registration
        name = TYPES.get(type_code, (type_code, 0, 0))[0]
        self.title = f"{TITLE_PREFIX} {airline} {name}" + (f" {registration}" if registration else "")
        self.texture = airline + (f"_{registration.replace('-', '')}" if registration else "")

    def key(self):
        return (self.airline.encode(), self.type.encode(), self.title.encode())


def liveries(dbase):
    """One livery per airline and type that the traffic shows (the callsign's airline and the
    registration's airline of the reference data), and one per airline and type with the first
    registration whose record agrees with it, so that the scan keeps it as it is."""
    pairs = set()
    registered = {}
    for registration, type_code, prefix in airframes():
        record = dbase.registrations.get(registration)
        pairs.add((prefix, type_code))
        if record:
            pairs.add((record[0], type_code))
            if record[1] == type_code and not record[2]:
                key = (record[0], type_code)
                registered[key] = min(registered.get(key, registration), registration)
    out = []
    for airline, type_code in sorted(pairs):
        if airline not in dbase.airlines:
            fail(f"airline {airline} is not in {DBASE}")
        if type_code not in dbase.types:
            fail(f"aircraft type {type_code} is not in {DBASE}")
        out.append(Livery(airline, type_code))
        if (airline, type_code) in registered:
            out.append(Livery(airline, type_code, registered[(airline, type_code)]))
    return sorted(out, key=Livery.key)


def aircraft_cfg(type_code, type_liveries):
    name, cg, pitch = TYPES.get(type_code, (type_code, 6.0, 0.0))
    lines = [
        f"// {FOLDER_PREFIX}{type_code}: AI liveries of the VLMR_P3D demo install, generated by",
        "// scripts/make_demo_liveries.py. Not a flyable aircraft.",
        "",
    ]
    for n, livery in enumerate(type_liveries):
        lines += [
            f"[fltsim.{n}]",
            f"title={livery.title}",
            f"sim=VLMR_{type_code}",
            "model=demo",
            f"texture={livery.texture}",
            f"atc_airline={livery.airline}",
            f"atc_parking_codes={livery.airline}",
            "atc_parking_types=GATE",
            f"ui_type={name}",
        ]
        if livery.registration:
            lines.append(f"atc_id={livery.registration}")
        lines.append("")
    lines += [
        "[General]",
        f"atc_model={type_code}",
        "category=airplane",
        "",
        "[contact_points]",
        f"static_cg_height={cg}",
        f"static_pitch={pitch}",
        "",
    ]
    return "\r\n".join(lines)


def install(folder, all_liveries):
    airplanes = os.path.join(folder, "SimObjects", "Airplanes")
    os.makedirs(airplanes, exist_ok=True)
    for entry in sorted(os.listdir(airplanes)):
        if entry.startswith(FOLDER_PREFIX):
            shutil.rmtree(os.path.join(airplanes, entry))
    for type_code in sorted({l.type for l in all_liveries}):
        type_liveries = [l for l in all_liveries if l.type == type_code]
        model = os.path.join(airplanes, FOLDER_PREFIX + type_code)
        os.makedirs(os.path.join(model, "model.demo"))
        for livery in type_liveries:
            os.makedirs(os.path.join(model, "texture." + livery.texture))
        # The flight model's presence is what the scan checks; its content is not read.
        open(os.path.join(model, f"VLMR_{type_code}.air"), "wb").close()
        with open(os.path.join(model, "aircraft.cfg"), "w", encoding="utf-8", newline="") as f:
            f.write(aircraft_cfg(type_code, type_liveries))


def meta_rows():
    version_h = read(VERSION_H)
    author = re.search(r'appName\s*=\s*"([^"]+)"', version_h)
    version = re.search(r"programVersion\{(\d+),\s*(\d+),\s*(\d+)\}", version_h)
    copyright_text = re.search(r'copyright\("copyright",\s*"([^"]*)"\)', read(PARAMETERS_CPP))
    if not (author and version and copyright_text):
        fail(f"the meta block's values are not found in {VERSION_H} and {PARAMETERS_CPP}")
    return [
        ("author", author.group(1)),
        ("version", ".".join(version.groups())),
        ("date", CATALOGUE_DATE),
        ("copyright", copyright_text.group(1)),
        ("P3D", "v5/v6"),
    ]


def catalogue(all_liveries):
    """The catalogue's bytes, laid out as the program saves XML (two blanks of indentation)."""
    out = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        "<!-- Demo catalogue of scripts/run: regenerate with"
        " scripts/make_demo_liveries.py --catalogue data/demo/LiveriesScanned.xml -->",
        "<meta>",
    ]
    out += [f"  <info name={quoteattr(n)} value={quoteattr(v)} />" for n, v in meta_rows()]
    out += ["</meta>", "<liveries>"]
    for l in all_liveries:
        attributes = f"airl={quoteattr(l.airline)} type={quoteattr(l.type)} title={quoteattr(l.title)}"
        if l.registration:
            attributes += f" atcid={quoteattr(l.registration)}"
        out.append(f"  <liv {attributes} />")
    out.append("</liveries>")
    return ("\n".join(out) + "\n").encode("utf-8")


def quoteattr(value):
    """An attribute value in double quotes, escaped as the program's XML writer does."""
    for plain, escaped in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ('"', "&quot;")):
        value = value.replace(plain, escaped)
    return f'"{value}"'


def write_replacing(path, data):
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".liveries-", suffix=".tmp")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(tmp, 0o666 & ~umask)  # as a file written in place would be, not private
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--install", metavar="DIR")
    parser.add_argument("--catalogue", metavar="FILE")
    parser.add_argument("--check", metavar="FILE")
    args = parser.parse_args()
    if not (args.install or args.catalogue or args.check):
        parser.error("give --install, --catalogue or --check")
    all_liveries = liveries(Dbase(DBASE))
    data = catalogue(all_liveries)
    if args.install:
        install(args.install, all_liveries)
    if args.catalogue:
        write_replacing(args.catalogue, data)
    if args.check:
        try:
            with open(args.check, "rb") as f:
                same = f.read() == data
        except OSError:
            same = False
        if not same:
            print(f"{args.check} is not what scripts/make_demo_liveries.py writes; regenerate it:\n"
                  f"    scripts/make_demo_liveries.py --catalogue {args.check}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
