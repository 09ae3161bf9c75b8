#!/usr/bin/env python3
"""Writes one face of an OpenType collection (.ttc) as a font file of its own."""
import sys

from fontTools.ttLib import TTCollection

collection, index, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
font = TTCollection(collection, lazy=True).fonts[index]
font.save(out)
