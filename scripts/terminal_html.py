#!/usr/bin/python3
"""A terminal's screen as a web page: reads what `tmux capture-pane -p -e -N`
prints (UTF-8 text with SGR colour codes, one line a row) and writes an
HTML page of the 80x25 screen in the PC's colours, in the font and colours
of the page of EXPORT /W, for a browser to shoot.

    terminal_html.py TITLE < capture > page.html

The page is made from the cells alone (a glyph, its colours), so the same
screen gives the same page whatever codes the terminal used to draw it.
"""
import html
import re
import sys

COLS, ROWS = 80, 25
# The PC's palette in the order of the ANSI colour numbers (black, red,
# green, brown, blue, magenta, cyan, grey), then the bright eight.
PALETTE = ["#000", "#a00", "#0a0", "#a50", "#00a", "#a0a", "#0aa", "#aaa",
           "#555", "#f55", "#5f5", "#ff5", "#55f", "#f5f", "#5ff", "#fff"]
SGR = re.compile(r"\x1b\[([0-9;]*)m")
OTHER_CODE = re.compile(r"\x1b(\[[0-9;?]*[ -/]*[@-~]|[@-Z\\-_])")


class Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg, self.bg, self.bold, self.reverse = 7, 0, False, False

    def apply(self, params):
        codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                self.reset()
            elif c == 1:
                self.bold = True
            elif c == 22:
                self.bold = False
            elif c == 7:
                self.reverse = True
            elif c == 27:
                self.reverse = False
            elif 30 <= c <= 37:
                self.fg = c - 30
            elif c == 39:
                self.fg = 7
            elif 40 <= c <= 47:
                self.bg = c - 40
            elif c == 49:
                self.bg = 0
            elif 90 <= c <= 97:
                self.fg = c - 90 + 8
            elif 100 <= c <= 107:
                self.bg = c - 100 + 8
            elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                if codes[i + 2] < 16:
                    if c == 38:
                        self.fg = codes[i + 2]
                    else:
                        self.bg = codes[i + 2]
                i += 2
            i += 1

    def colours(self):
        # Bold is the bright half of the palette, as on the PC.
        fg = self.fg + 8 if self.bold and self.fg < 8 else self.fg
        fg, bg = PALETTE[fg], PALETTE[self.bg]
        return (bg, fg) if self.reverse else (fg, bg)


def cells_of(capture):
    pen = Pen()
    screen = []
    for line in capture.split("\n")[:ROWS]:
        row = []
        at = 0
        while at < len(line):
            m = SGR.match(line, at)
            if m:
                pen.apply(m.group(1))
                at = m.end()
                continue
            m = OTHER_CODE.match(line, at)
            if m:
                at = m.end()
                continue
            if len(row) < COLS:
                row.append((line[at], pen.colours()))
            at += 1
        screen.append(row)
    while len(screen) < ROWS:
        screen.append([])
    blank = (" ", (PALETTE[7], PALETTE[0]))
    return [row + [blank] * (COLS - len(row)) for row in screen]


def page(title, screen):
    out = ["<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n",
           "<title>%s</title>\n<style>\n" % html.escape(title),
           "body{margin:0;background:#000}\n",
           "pre{margin:0;padding:8px;width:80ch;background:#000;color:#aaa;",
           "font:16px/1.2 \"DejaVu Sans Mono\",\"Liberation Mono\",Menlo,Consolas,monospace}\n",
           "</style>\n</head>\n<body>\n<pre>"]
    for row in screen:
        run, run_colours = "", None
        for glyph, colours in row:
            if colours != run_colours and run:
                out.append(span(run, run_colours))
                run = ""
            run_colours = colours
            run += glyph
        if run:
            out.append(span(run, run_colours))
        out.append("\n")
    out.append("</pre>\n</body>\n</html>\n")
    return "".join(out)


def span(text, colours):
    fg, bg = colours
    text = html.escape(text, quote=False)
    if (fg, bg) == (PALETTE[7], PALETTE[0]):
        return text
    return "<span style=\"color:%s;background:%s\">%s</span>" % (fg, bg, text)


def main():
    title = sys.argv[1] if len(sys.argv) > 1 else "Screen"
    capture = sys.stdin.buffer.read().decode("utf-8", "replace")
    sys.stdout.write(page(title, cells_of(capture)))


if __name__ == "__main__":
    main()
