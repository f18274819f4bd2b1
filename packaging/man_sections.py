#!/usr/bin/python3
"""Writes the manual-page sections that every program shares, taken from the README so that the
two never disagree: SERIAL PORTS from the "Serial ports" section and ENVIRONMENT from the
"Settings" table. The output is a help2man include file.

Usage: man_sections.py README.md OUTPUT
"""
import re
import sys


def section(readme, title):
    """The lines under the '### title' heading, up to the next heading."""
    match = re.search(r'^### ' + re.escape(title) + r'\n(.*?)(?=^#|\Z)', readme, re.M | re.S)
    if not match:
        raise SystemExit('README.md has no "### %s" section' % title)
    return match.group(1).strip('\n').split('\n')


def roff(text):
    """Markdown inline text as roff: `code` in bold, backslashes and hyphens escaped."""
    text = text.replace('\\', '\\e').replace('-', '\\-')
    text = re.sub(r'`([^`]*)`', r'\\fB\1\\fR', text)
    # A line that starts with a dot or an apostrophe would be read as a request.
    return re.sub(r'^([.\'])', r'\\&\1', text)


def paragraphs(lines):
    out, current = [], []
    for line in lines + ['']:
        if line.strip():
            current.append(line.strip())
        elif current:
            out.append(' '.join(current))
            current = []
    return out


def settings_rows(lines):
    rows = [line for line in lines if line.startswith('|')]
    if len(rows) < 3:
        raise SystemExit('README.md: the Settings table has no rows')
    for row in rows[2:]:  # past the header and the |---| line
        cells = [cell.strip() for cell in row.strip().strip('|').split('|')]
        if len(cells) < 2:
            raise SystemExit('README.md: a Settings row without a meaning: ' + row)
        yield cells[0], ' | '.join(cells[1:])


def main():
    readme_path, output_path = sys.argv[1:3]
    with open(readme_path, encoding='utf-8') as f:
        readme = f.read()
    out = ['[SERIAL PORTS]']
    for text in paragraphs(section(readme, 'Serial ports')):
        out += ['.PP', roff(text)]
    out.append('[ENVIRONMENT]')
    for name, meaning in settings_rows(section(readme, 'Settings')):
        out += ['.TP', roff(name), roff(meaning)]
    with open(output_path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
