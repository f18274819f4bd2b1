#!/usr/bin/python3
"""Writes the manual-page sections of one program, taken from the README so that the two never
disagree: KEYS from the "Keys" table (valdane-cli); for the programs that run scripts, SCRIPTS,
SERIAL PORTS (with the scans), PLOTS and MONITORS AND SWEEPS from the "Scripts", "Serial ports",
"Plots" and "Watching the module" sections; and FILES and ENVIRONMENT from the rows of the
"Files" and "Settings" tables whose "Used by" column names the program. The output is a help2man include file.

Usage: man_sections.py README.md PROGRAM OUTPUT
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
    """Paragraphs and list items ("- " lines) as (is_item, text); code blocks are left out."""
    out, current, item = [], [], False
    for line in lines + ['']:
        starts_item = line.startswith('- ')
        if (not line.strip() or starts_item or line.startswith('    ')) and current:
            out.append((item, ' '.join(current)))
            current = []
        if line.startswith('    ') and not current:
            continue  # an indented code line (list items continue with two blanks)
        if starts_item:
            item = True
            current.append(line[2:].strip())
        elif line.strip():
            if not current:
                item = False
            current.append(line.strip())
    return out


def table_rows(lines, title, columns):
    rows = [line for line in lines if line.startswith('|')]
    if len(rows) < 3:
        raise SystemExit('README.md: the %s table has no rows' % title)
    for row in rows[2:]:  # past the header and the |---| line
        cells = [cell.strip() for cell in row.strip().strip('|').split('|')]
        if len(cells) < columns:
            raise SystemExit('README.md: a %s row with too few cells: %s' % (title, row))
        yield cells[:columns - 1] + [' | '.join(cells[columns - 1:])]


def used_by(rows, program):
    """The rows whose "Used by" cell (the second) names the program, without that cell."""
    for row in rows:
        if program in [name.strip() for name in row[1].split(',')]:
            yield [row[0]] + row[2:]


def text_section(out, heading, lines):
    """A README section as a manual section: its paragraphs and list items, and a table in it as
    one tagged paragraph per row (the first cell the tag, the others after it)."""
    out.append('[%s]' % heading)
    text, table = [], []
    for line in lines + ['']:
        if line.startswith('|'):
            table.append(line)
            continue
        if table:
            for item, paragraph in paragraphs(text):
                out += ['.IP \\(bu 2' if item else '.PP', roff(paragraph)]
            text = []
            for cells in table_rows(table, heading, 2):
                out += ['.TP', roff(cells[0]), roff(cells[1].replace(' | ', ', '))]
            table = []
        text.append(line)
    for item, paragraph in paragraphs(text):
        out += ['.IP \\(bu 2' if item else '.PP', roff(paragraph)]


def main():
    readme_path, program, output_path = sys.argv[1:4]
    with open(readme_path, encoding='utf-8') as f:
        readme = f.read()
    out = []
    if program == 'valdane-cli':
        out.append('[KEYS]')
        for key, meaning in table_rows(section(readme, 'Keys'), 'Keys', 2):
            out += ['.TP', roff(key), roff(meaning)]
    if program in ('valdane-cli', 'valdane-run'):
        text_section(out, 'SCRIPTS', section(readme, 'Scripts'))
        text_section(out, 'SERIAL PORTS', section(readme, 'Serial ports'))
        text_section(out, 'PLOTS', section(readme, 'Plots'))
        text_section(out, 'MONITORS AND SWEEPS', section(readme, 'Watching the module'))
    if program == 'valdane-tango':
        text_section(out, 'TANGO DEVICE SERVER', section(readme, 'Tango device server'))
    files = list(used_by(table_rows(section(readme, 'Files'), 'Files', 3), program))
    if files:
        out.append('[FILES]')
        for name, meaning in files:
            out += ['.TP', roff(name), roff(meaning)]
    settings = list(used_by(table_rows(section(readme, 'Settings'), 'Settings', 3), program))
    if settings:
        out.append('[ENVIRONMENT]')
        for name, meaning in settings:
            out += ['.TP', roff(name), roff(meaning)]
    with open(output_path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
