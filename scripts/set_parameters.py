#!/usr/bin/env python3
"""Sets entries of the program's parameters.xml, leaving every other entry as it is.

    scripts/set_parameters.py FILE NAME=VALUE [NAME=VALUE ...]

An entry that is there gets the new value; one that is not is added. A missing file is
created with PROGRAM_VERSION and the given entries. A file that is not readable XML is kept
beside it as FILE.broken and replaced by a new one. The file is replaced whole (temporary
file and rename), so the program never reads half of it.
"""
import os
import sys
import tempfile
import xml.etree.ElementTree as ET

NEW_FILE_VERSION = "11.7.0"


def main(argv):
    if len(argv) < 3 or any("=" not in a for a in argv[2:]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path = argv[1]
    wanted = [a.split("=", 1) for a in argv[2:]]

    root = None
    if os.path.exists(path):
        try:
            root = ET.parse(path, parser=ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))).getroot()
            if root.tag != "parameters":
                raise ET.ParseError(f"root element is <{root.tag}>")
        except ET.ParseError as e:
            print(f"{path}: not readable ({e}); kept as {path}.broken, starting a new one", file=sys.stderr)
            os.replace(path, path + ".broken")
            root = None
    if root is None:
        root = ET.Element("parameters")
        ET.SubElement(root, "parameter", {"name": "PROGRAM_VERSION", "value": NEW_FILE_VERSION})

    for name, value in wanted:
        entry = next((p for p in root.iter("parameter") if p.get("name") == name), None)
        if entry is None:
            entry = ET.SubElement(root, "parameter", {"name": name, "value": value})
        entry.set("value", value)

    ET.indent(root, space="  ")
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".parameters-", suffix=".tmp")
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(b'<?xml version="1.0"?>\n')
            ET.ElementTree(root).write(out, encoding="utf-8", xml_declaration=False, short_empty_elements=True)
            out.write(b"\n")
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
