#!/usr/bin/python3
"""The version check of the real valdane-cli program on an X display (run on a virtual display).

A `Version` file whose last check is long past makes the program offer the check in a message
box; the tests answer that box with keys, as a user would, and read the file afterwards. The
status page is served over HTTPS on 127.0.0.1 by tests/tools/status_page_server.py.

Usage: version_check_test.py PATH/TO/valdane-cli
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import smoke_test  # noqa: E402  (the program runner and the window closer)

BINARY = None
LIMIT = smoke_test.LIMIT
SERVER = os.path.join(HERE, '..', 'tools', 'status_page_server.py')
MONTHS = ('Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec')


def date_text(days_from_today):
    day = datetime.date.today() + datetime.timedelta(days=days_from_today)
    return '%02d-%s-%04d' % (day.day, MONTHS[day.month - 1], day.year)


find_window = smoke_test.find_window


def press(window, keys):
    """Gives the window the keyboard focus and presses the keys there."""
    subprocess.run(['xdotool', 'windowfocus', '--sync', str(window), 'key', '--delay', '50', *keys],
                   timeout=LIMIT, check=True)


class VersionCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server_folder = tempfile.mkdtemp(prefix='valdane-status-')
        cls.server = subprocess.Popen(['/usr/bin/python3', SERVER, cls.server_folder],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        port, silent_port = cls.server.stdout.readline().split()
        cls.page = 'https://127.0.0.1:%s/CLI_VERSION_STATUS' % port
        cls.silent_page = 'https://127.0.0.1:%s/CLI_VERSION_STATUS' % silent_port

    @classmethod
    def tearDownClass(cls):
        cls.server.stdin.close()
        cls.server.wait(timeout=LIMIT)
        shutil.rmtree(cls.server_folder, ignore_errors=True)

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='valdane-version-')
        self.saved = {k: os.environ.get(k) for k in ('VALDANE_STATUS_PAGE_URL', 'VALDANE_CA_BUNDLE', 'VALDANE_HTTPS_TIMEOUT')}
        os.environ['VALDANE_STATUS_PAGE_URL'] = self.page
        os.environ['VALDANE_CA_BUNDLE'] = os.path.join(self.server_folder, 'ca.pem')
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.kill()
        for key, value in self.saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, version_file):
        with open(os.path.join(self.folder, 'Version'), 'w') as f:
            f.write(version_file)
        self.program = smoke_test.Program(self.folder, binary=BINARY)

    def close_and_read_version(self):
        smoke_test.ask_window_to_close(self.program.main_window())
        status, out, err = self.program.finish()
        self.assertEqual((status, out), (0, 'exited mainloop normally\n'), err)
        with open(os.path.join(self.folder, 'Version')) as f:
            return f.read()

    def test_cancel_postpones_the_check_for_30_days(self):
        self.start("[lastcheck] = '01-Jan-2020'\n[Owner] = 'lab 3'\n")
        press(find_window('Check for New Version'), ['Escape'])
        self.assertEqual(self.close_and_read_version(),
                         "[LASTCHECK] = '%s'\n[OWNER] = 'lab 3'\n[VERSION] = '3.2.15'\n" % date_text(0))

    def test_yes_reads_the_status_page_and_shows_the_newer_version(self):
        self.start("[LASTCHECK] = '1-jan-2020'\n")
        press(find_window('Check for New Version'), ['Return'])
        press(find_window('Check for Latest Version'), ['Return'])
        self.assertEqual(self.close_and_read_version(),
                         "[LASTCHECK] = '%s'\n[VERSION] = '3.2.15'\n" % date_text(-25))
        with open(os.path.join(self.server_folder, 'requests.log')) as f:
            self.assertIn('/CLI_VERSION_STATUS Cache-Control: no-cache\n', f.read())

    def test_yes_with_a_server_that_never_answers_gives_the_window_back(self):
        os.environ['VALDANE_STATUS_PAGE_URL'] = self.silent_page
        # A shorter time-out than the program's 10 s (a C++ test pins that one).
        os.environ['VALDANE_HTTPS_TIMEOUT'] = '1.5'
        self.start("[LASTCHECK] = '01-Jan-2020'\n[VERSION] = '3.2.15'\n")
        press(find_window('Check for New Version'), ['Return'])
        started = time.monotonic()
        # The request ends at its time-out; then the window closes as usual, no second box.
        self.assertEqual(self.close_and_read_version(), "[LASTCHECK] = '01-Jan-2020'\n[VERSION] = '3.2.15'\n")
        # The request reached the silent server and waited there for its time-out (a request that
        # failed at once, for any other reason, leaves the file alone too).
        self.assertGreaterEqual(time.monotonic() - started, 1.2, 'the request did not wait for its time-out')

    def test_without_a_status_page_nothing_is_offered(self):
        # The check could never succeed: no box, and the Version file keeps what it held (an
        # entry spread over lines included), with only the program's version brought up to date.
        os.environ.pop('VALDANE_STATUS_PAGE_URL')
        self.start("[LASTCHECK] = '01-Jan-2020'\n[Owner]\n  = 'lab 3'\n[VERSION] = '1.0.0'\n")
        self.program.main_window()
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Check for New Version$'],
                               capture_output=True, text=True, timeout=LIMIT).stdout
        self.assertEqual(found, '')
        self.assertEqual(self.close_and_read_version(),
                         "[LASTCHECK] = '01-Jan-2020'\n[OWNER] = 'lab 3'\n[VERSION] = '3.2.15'\n")

    def test_first_start_offers_nothing(self):
        self.program = smoke_test.Program(self.folder, binary=BINARY)
        self.program.main_window()
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Check for New Version$'],
                               capture_output=True, text=True, timeout=LIMIT).stdout
        self.assertEqual(found, '')
        self.assertEqual(self.close_and_read_version(),
                         "[LASTCHECK] = '%s'\n[VERSION] = '3.2.15'\n" % date_text(35))


if __name__ == '__main__':
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
