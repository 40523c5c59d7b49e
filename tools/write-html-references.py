#!/usr/bin/env python3
# Writes src/html/htmlReferences.inc: HTML's named character references, the
# table every browser reads them by (as Python's html.entities holds it),
# sorted in byte order, each name without its "&" with the UTF-8 bytes it
# stands for. Run from the project folder when the table is to be made
# again: python3 tools/write-html-references.py
import html.entities

out = ["// HTML's named character references, sorted by name: written by",
       "// tools/write-html-references.py from the table browsers read them by.",
       "// Names without \";\" are those read without one too."]
for name in sorted(html.entities.html5, key=lambda n: n.encode()):
    value = "".join("\\x%02X" % b for b in html.entities.html5[name].encode("utf-8"))
    out.append('{"%s", "%s"},' % (name, value))
open("src/html/htmlReferences.inc", "w").write("\n".join(out) + "\n")
