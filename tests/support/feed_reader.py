#!/usr/bin/python3
"""Reads an Atom feed as a feed reader does and prints what it found as JSON.

    feed_reader.py FEED.XML

Two readers: Debian's feedparser (python3-feedparser), for the feed as feed
readers take it and an entry's content as a reader shows it (after its HTML
sanitizer, as HTML and as the text it shows); and the standard library's
strict XML parser, for the elements themselves (how many of each the feed
and every entry hold, which feedparser forgives) and an entry's content
exactly as written. Debian's python3-* packages import only under
/usr/bin/python3.
"""
import calendar
import collections
import html.parser
import json
import sys
import xml.etree.ElementTree as ElementTree

import feedparser

ATOM = "{http://www.w3.org/2005/Atom}"


def utc(parsed):
    """A time feedparser parsed (UTC), as YYYY-MM-DDTHH:MM:SSZ."""
    if parsed is None:
        return None
    return "%04d-%02d-%02dT%02d:%02d:%02dZ" % tuple(parsed[:6])


class ShownText(html.parser.HTMLParser):
    """The text an HTML fragment shows: tags left out, references resolved."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []

    def handle_data(self, data):
        self.text.append(data)


def shown_text(fragment):
    if fragment is None:
        return None
    reader = ShownText()
    reader.feed(fragment)
    reader.close()
    return "".join(reader.text)


def counts(element):
    """How many of each Atom child an element holds, by local name."""
    found = collections.Counter()
    for child in element:
        if child.tag.startswith(ATOM):
            found[child.tag[len(ATOM):]] += 1
        else:
            found["(foreign) " + child.tag] += 1
    return dict(found)


def strict(path):
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        return {"error": str(error)}
    entries = []
    for entry in root.findall(ATOM + "entry"):
        content = entry.find(ATOM + "content")
        author = entry.find(ATOM + "author")
        entries.append({
            "counts": counts(entry),
            "author_counts": counts(author) if author is not None else {},
            "content_type": content.get("type") if content is not None else None,
            "content_children": len(content) if content is not None else 0,
            "content": content.text if content is not None else None,
            "id": (entry.findtext(ATOM + "id") or ""),
            "published": entry.findtext(ATOM + "published"),
            "updated": entry.findtext(ATOM + "updated"),
        })
    return {
        "error": "",
        "root": root.tag,
        "counts": counts(root),
        "updated": root.findtext(ATOM + "updated"),
        "links": [dict(link.attrib) for link in root.findall(ATOM + "link")],
        "entries": entries,
    }


def main():
    path = sys.argv[1]
    parsed = feedparser.parse(path)
    feed = parsed.feed
    generator = feed.get("generator_detail", {})
    result = {
        "bozo": bool(parsed.bozo),
        "bozo_exception": str(parsed.get("bozo_exception", "")),
        "version": parsed.version,
        "encoding": parsed.get("encoding", ""),
        "feed": {
            "title": feed.get("title"),
            "id": feed.get("id"),
            "updated": feed.get("updated"),
            "updated_utc": utc(feed.get("updated_parsed")),
            "link": feed.get("link"),
            "author": feed.get("author"),
            "generator": feed.get("generator"),
            "generator_version": generator.get("version"),
        },
        "entries": [],
        "strict": strict(path),
    }
    written = result["strict"].get("entries", [])
    for k, entry in enumerate(parsed.entries):
        content = entry.get("content", [{}])[0]
        result["entries"].append({
            "id": entry.get("id"),
            "title": entry.get("title"),
            "author": entry.get("author"),
            "published": entry.get("published"),
            "published_utc": utc(entry.get("published_parsed")),
            "updated_utc": utc(entry.get("updated_parsed")),
            "content_type": content.get("type"),
            "content": written[k]["content"] if k < len(written) else None,
            "shown": content.get("value"),
            "shown_text": shown_text(content.get("value")),
        })
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
