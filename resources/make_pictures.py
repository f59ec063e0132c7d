#!/usr/bin/python3
"""Draws the program's own pictures: site pictures for the bar buttons and
the profile menus, and the menu pictures. One style: a rounded tile with a
soft vertical gradient and a white glyph. Run from this folder."""

TILE = """<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">
<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/></linearGradient></defs>
<rect x="1" y="1" width="30" height="30" rx="7" fill="url(#g)" stroke="{bottom}" stroke-width="1"/>
<g fill="none" stroke="#fff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round">{glyph}</g>
</svg>
"""

GLYPHS = {
    "plug": '<path d="M12 8v6M20 8v6M9 14h14v3a7 7 0 0 1-14 0zM16 24v3"/>',
    "globe": '<circle cx="16" cy="16" r="9"/><path d="M7 16h18M16 7c-4 5-4 13 0 18M16 7c4 5 4 13 0 18"/>',
    "server": '<rect x="8" y="7" width="16" height="7" rx="2"/><rect x="8" y="18" width="16" height="7" rx="2"/><path d="M12 10.5h.1M12 21.5h.1"/>',
    "folder": '<path d="M7 11v12h18V13H16l-2-3H8z"/>',
    "house": '<path d="M7 16l9-8 9 8M10 14v11h12V14M14 25v-6h4v6"/>',
    "briefcase": '<rect x="7" y="12" width="18" height="12" rx="2"/><path d="M12 12V9h8v3M7 17h18"/>',
    "star": '<path d="M16 7l2.7 5.8 6.3.8-4.6 4.3 1.2 6.3L16 21l-5.6 3.2 1.2-6.3L7 13.6l6.3-.8z"/>',
    "cloud": '<path d="M11 23h11a5 5 0 0 0 0-10 7 7 0 0 0-13 2 4 4 0 0 0 2 8z"/>',
    "bolt": '<path d="M18 6l-8 11h6l-2 9 8-11h-6z"/>',
    "heart": '<path d="M16 24s-8-5-8-11a4.5 4.5 0 0 1 8-2.5A4.5 4.5 0 0 1 24 13c0 6-8 11-8 11z"/>',
    "gear": '<circle cx="16" cy="16" r="3.5"/><path d="M16 7v3M16 22v3M7 16h3M22 16h3M9.6 9.6l2.1 2.1M20.3 20.3l2.1 2.1M9.6 22.4l2.1-2.1M20.3 11.7l2.1-2.1"/>',
    "book": '<path d="M8 9h6a2 2 0 0 1 2 2v14a2 2 0 0 0-2-2H8zM24 9h-6a2 2 0 0 0-2 2v14a2 2 0 0 1 2-2h6z"/>',
    "plus": '<path d="M16 9v14M9 16h14"/>',
    "pencil": '<path d="M9 23l1-5 10-10 4 4-10 10zM18 10l4 4"/>',
    "minus": '<path d="M9 16h14"/>',
    "cross": '<path d="M10 10l12 12M22 10L10 22"/>',
    "question": '<path d="M12 12a4 4 0 1 1 5.5 3.7c-1 .5-1.5 1.2-1.5 2.3v1M16 23h.1"/>',
    "power": '<path d="M16 7v8M11 10a8 8 0 1 0 10 0"/>',
    "link": '<path d="M14 18l4-4M12 15l-3 3a3 3 0 0 0 4 4l3-3M20 17l3-3a3 3 0 0 0-4-4l-3 3"/>',
    "arrowup": '<path d="M16 24V9M10 15l6-6 6 6"/>',
    "hand": '<path d="M11 17v-6a1.5 1.5 0 0 1 3 0v4M14 15V9a1.5 1.5 0 0 1 3 0v6M17 15v-5a1.5 1.5 0 0 1 3 0v7c0 4-2 7-6 7-3 0-4-2-6-5l-1-2a1.5 1.5 0 0 1 2.5-1.5L11 17"/>',
    "info": '<circle cx="16" cy="16" r="9"/><path d="M16 15v6M16 11h.1"/>',
    "eye": '<path d="M6 16s4-7 10-7 10 7 10 7-4 7-10 7-10-7-10-7z"/><circle cx="16" cy="16" r="3"/>',
}

COLOURS = [("#7fb2e5", "#3a78b8"), ("#7fd6a8", "#2f9a63"), ("#f2b56b", "#c77a21"), ("#e58a8a", "#b84646"),
           ("#b59be5", "#6f4fb0"), ("#6fd1d6", "#2a9096"), ("#e5d27f", "#b09a2a"), ("#a8b3c2", "#5e6b7d")]

SITES = ["plug", "globe", "server", "folder", "house", "briefcase", "star", "cloud", "bolt", "heart", "gear", "book"]
# Menu pictures by number: the fixed commands and the Cancel item (4).
MENU = ["plus", "pencil", "minus", "gear", "cross", "question", "power", "link", "arrowup", "hand", "info", "eye"]

for i, name in enumerate(SITES):
    top, bottom = COLOURS[i % len(COLOURS)]
    with open(f"sites/site{i:02d}.svg", "w") as f:
        f.write(TILE.format(top=top, bottom=bottom, glyph=GLYPHS[name]))
for i, name in enumerate(MENU):
    top, bottom = COLOURS[7] if name in ("cross", "power") else COLOURS[0]
    if name in ("cross", "power", "minus"):
        top, bottom = COLOURS[3]
    with open(f"menu/menu{i:02d}.svg", "w") as f:
        f.write(TILE.format(top=top, bottom=bottom, glyph=GLYPHS[name]))

# The click: 12 ms of a decaying 1.8 kHz tone, 16-bit mono WAV.
import math, struct, wave
rate = 22050
frames = b"".join(struct.pack("<h", int(12000 * math.exp(-i / 40) * math.sin(2 * math.pi * 1800 * i / rate)))
                  for i in range(int(rate * 0.012)))
with wave.open("click.wav", "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(frames)

with open("resources.qrc", "w") as f:
    f.write('<RCC>\n  <qresource prefix="/">\n')
    for i in range(len(SITES)):
        f.write(f"    <file>sites/site{i:02d}.svg</file>\n")
    for i in range(len(MENU)):
        f.write(f"    <file>menu/menu{i:02d}.svg</file>\n")
    f.write("  </qresource>\n</RCC>\n")
