#!/usr/bin/env python3
"""Writes one face of an OpenType collection (.ttc) as a font file of its own.

The face is made for documents whose text must copy and search as it was written. A PDF
writer maps each glyph back to a character through the character map alone, so:
- where several characters share one glyph (月 and the radical ⽉, ・ and ‧), the face keeps
  no character below the one Japanese text uses, since the lowest would be taken;
- glyph substitutions are dropped: a substituted glyph (the proportional digits of Latin
  runs, ligatures) has no character and would vanish from copied text.
The family is renamed so that a system copy of the same family cannot be taken instead."""
import sys

from fontTools.ttLib import TTCollection


def rank(code):
    if 0x20 <= code <= 0x7E:
        return 0
    if 0x3000 <= code <= 0x30FF or 0x3400 <= code <= 0x9FFF:
        return 1
    if 0xFF00 <= code <= 0xFFEF:
        return 2
    return 3


collection, index, out, family = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
font = TTCollection(collection).fonts[index]
by_glyph = {}
for code, glyph in font.getBestCmap().items():
    by_glyph.setdefault(glyph, []).append(code)
dropped = set()
for codes in by_glyph.values():
    if len(codes) > 1:
        preferred = min(codes, key=lambda c: (rank(c), c))
        dropped.update(c for c in codes if c < preferred)
for table in font["cmap"].tables:
    if table.format != 14 and table.isUnicode():
        for code in dropped:
            table.cmap.pop(code, None)
names = font["name"]
for record in list(names.names):
    if record.nameID in (1, 16):
        names.setName(family, record.nameID, record.platformID, record.platEncID, record.langID)
    elif record.nameID in (3, 4):
        style = names.getDebugName(2) or "Regular"
        names.setName(family + " " + style, record.nameID, record.platformID, record.platEncID,
                      record.langID)
if "GSUB" in font:
    del font["GSUB"]
font.save(out)
