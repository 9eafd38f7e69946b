#!/usr/bin/python3
"""help2roff.py NAME VERSION SUMMARY [SECTIONS...]: a manual page in roff, made from the
--help text of a morvidt program read on standard input.

The programs' help texts follow one layout, which this reads exactly:
  - "Usage: NAME ..." and further command lines aligned under the first: SYNOPSIS;
  - blocks of lines separated by blank lines;
  - a paragraph: lines at the block's left edge, joined and filled by man;
  - a list: items "TAG  text" (the tag at some indentation, two or more spaces, the
    text), whose further lines stand at the text's column; a tag too long for its
    column stands alone with its text on the lines below, indented deeper; a line
    indented deeper than an item's text is shown as it is (an example);
  - lines indented deeper than the paragraph they follow are shown as they are.
A paragraph that ends in ":" may lead into a list in the same block.

Each SECTIONS file holds roff sections (FILES, ENVIRONMENT, EXAMPLES, SEE
ALSO, ...) appended after the DESCRIPTION. The page is dated from SOURCE_DATE_EPOCH
when that is set, so that a build is reproducible.
"""

import os
import re
import sys
import time

ITEM = re.compile(r"^( *)(\S(?:.*?\S)?)( {2,})(\S.*)$")


def escape(text):
    text = text.replace("\\", "\\e")
    # A hyphen that starts a word (an option, a negative number) is a minus sign, so
    # that it can be searched for and copied.
    text = re.sub(r"(?<![^\s\[(|,=])(-+)", lambda m: "\\-" * len(m.group(1)), text)
    return text


def line(text):
    """One line of roff text: a line that starts with . or ' is not a request."""
    text = escape(text)
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def indent_of(s):
    return len(s) - len(s.lstrip(" "))


def verbatim(out, lines, base):
    out.append(".RS")
    out.append(".nf")
    for l in lines:
        out.append(line(l[base:] if indent_of(l) >= base else l.strip()))
    out.append(".fi")
    out.append(".RE")


def opens_list(lines, i):
    """Whether lines[i] is the first item of a list."""
    n = len(lines)
    edge = indent_of(lines[i])
    m = ITEM.match(lines[i])
    if m:
        if edge > 0:
            return True
        # At the left edge two spaces may also part sentences: an item there is one
        # whose text goes on at its column, or that another item follows.
        column = len(m.group(1) + m.group(2) + m.group(3))
        return i + 1 < n and (indent_of(lines[i + 1]) == column or
                              (indent_of(lines[i + 1]) == 0 and ITEM.match(lines[i + 1]) is not None))
    # A tag alone, its text below at a column of its own.
    return edge > 0 and i + 1 < n and indent_of(lines[i + 1]) > edge + 6


def block(out, lines):
    i = 0
    n = len(lines)
    while i < n:
        if opens_list(lines, i):
            i = items(out, lines, i)
            continue
        edge = indent_of(lines[i])
        para = []
        while i < n and indent_of(lines[i]) == edge and (not para or not opens_list(lines, i)):
            para.append(lines[i].strip())
            i += 1
            if para[-1].endswith(":") and i < n and indent_of(lines[i]) != edge:
                break
        out.append(".PP")
        out.extend(line(p) for p in para)
        # Deeper lines right after a paragraph are an example.
        deeper = []
        while i < n and indent_of(lines[i]) > edge and not opens_list(lines, i):
            deeper.append(lines[i])
            i += 1
        if deeper:
            verbatim(out, deeper, min(indent_of(l) for l in deeper))


def items(out, lines, i):
    """A list starting at lines[i]; returns the index after it."""
    n = len(lines)
    edge = indent_of(lines[i])
    first = True
    list_column = 0  # the column of the first item's text
    while i < n and indent_of(lines[i]) == edge:
        m = ITEM.match(lines[i])
        l = lines[i]
        if m:
            tag, column = m.group(2), len(m.group(1) + m.group(2) + m.group(3))
            text = [m.group(4)]
            i += 1
        elif list_column and len(l) > list_column and l[list_column - 1] == " " and l[list_column] != " ":
            # A tag that fills its column, one space before the text ("235, 236 text").
            tag, column = l[:list_column].strip(), list_column
            text = [l[list_column:].strip()]
            i += 1
        elif i + 1 < n and indent_of(lines[i + 1]) > edge + 6:
            # A tag alone; its text below, indented deeper.
            tag = l.strip()
            i += 1
            column = indent_of(lines[i])
            text = []
        else:
            break  # a paragraph at the list's edge ends it
        if first:
            list_column = column
        out.append(".TP" if not first else ".TP %d" % max(4, min(column - edge, 16)))
        first = False
        out.append(line(tag))
        # Further lines of the text stand at its column, or at the list's when the tag
        # pushed this item's text further right; deeper lines are an example.
        threshold = min(column, list_column)
        example = []
        while i < n and indent_of(lines[i]) > edge and indent_of(lines[i]) >= threshold:
            if indent_of(lines[i]) > column:
                example.append(lines[i])
            else:
                if example:
                    out.extend(line(t) for t in text)
                    verbatim(out, example, column)
                    out.append(".IP")  # the item's text goes on at its indentation
                    example, text = [], []
                text.append(lines[i].strip())
            i += 1
        out.extend(line(t) for t in text)
        if example:
            verbatim(out, example, column)
    return i


def main():
    name, version, summary = sys.argv[1:4]
    sections = sys.argv[4:]
    help_lines = sys.stdin.read().expandtabs().splitlines()
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", time.time()))
    date = time.strftime("%B %Y", time.gmtime(epoch))

    out = ['.TH "%s" 1 "%s" "morvidt %s" "User Commands"' % (name.upper(), date, version)]
    out.append(".SH NAME")
    out.append("%s \\- %s" % (escape(name), escape(summary)))

    i = 0
    synopsis = []
    if help_lines and help_lines[0].startswith("Usage: "):
        column = len("Usage: ")
        synopsis.append(help_lines[0][column:])
        i = 1
        while i < len(help_lines) and help_lines[i].strip() and indent_of(help_lines[i]) >= 2:
            text = help_lines[i].strip()
            if text.startswith("or:"):  # "  or:  NAME ...", as GNU programs write it
                text = text[3:].strip()
            if text.startswith(name + " ") or text == name:
                synopsis.append(text)
            else:
                synopsis[-1] += " " + text
            i += 1
    if synopsis:
        out.append(".SH SYNOPSIS")
        # Command lines are neither hyphenated nor stretched.
        out.append(".nh")
        out.append(".ad l")
        for k, s in enumerate(synopsis):
            if k:
                out.append(".br")
            words = s.split(" ", 1)
            rest = " " + escape(words[1]) if len(words) > 1 else ""
            out.append("\\fB%s\\fR%s" % (escape(words[0]), rest))
        out.append(".ad")
        out.append(".hy")

    out.append(".SH DESCRIPTION")
    current = []
    for l in help_lines[i:] + [""]:
        if l.strip():
            current.append(l.rstrip())
        elif current:
            block(out, current)
            current = []

    for path in sections:
        with open(path, encoding="utf-8") as f:
            out.append(f.read().rstrip("\n"))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
