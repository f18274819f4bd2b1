"""The real parts of the device server's tests: valdane-tango started from a device file or by its
instance name, a MariaDB server on a data folder of its own and Tango's DataBaseds on loopback
ports. Every start waits a bounded time and every part is stopped by the test that started it."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from conftest import BUILD_DIR

SERVER = os.path.join(BUILD_DIR, "valdane-tango")
# Long enough for a loaded machine; every wait below ends by this at the latest.
START_LIMIT = 60.0


def free_port():
    """A TCP port on the loopback address that nothing listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def until(condition, limit=START_LIMIT, pause=0.1, what="the condition"):
    """Waits until condition() is true (returns its value), for at most `limit` seconds."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("%s did not hold within %.0f s" % (what, limit))
        time.sleep(pause)


def stop(proc, limit=15.0):
    """Ends a process that a test started: SIGTERM, then SIGKILL after `limit` seconds."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(limit)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(limit)


def device_file(server_line, properties):
    """A Tango device file: the server line and one `device->Property: value` line each."""
    lines = [server_line] + ["%s->%s: %s" % (device, name, value) for device, name, value in properties]
    return "\n".join(lines) + "\n"


def answers(proxy):
    """Whether the device answers; `proxy` is a DeviceProxy or a device's name."""
    import tango
    try:
        if isinstance(proxy, str):
            proxy = tango.DeviceProxy(proxy)
        proxy.ping()
        return True
    except tango.DevFailed:
        return False


class ServerProcess:
    """valdane-tango with its output in a log file (shown when a test fails to start it)."""

    def __init__(self, args, env, log_dir, program=SERVER):
        self.log_path = os.path.join(log_dir, "valdane-tango.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([program, *args], env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)

    def wait_ready(self, proxy):
        def ready():
            if self.proc.poll() is not None:
                raise AssertionError("valdane-tango ended (%s):\n%s" % (self.proc.returncode, self.output()))
            return answers(proxy)
        try:
            until(ready, what="valdane-tango answering")
        except AssertionError as error:
            raise AssertionError("%s; its output:\n%s" % (error, self.output())) from None

    def output(self):
        self.log.flush()
        with open(self.log_path) as f:
            return f.read()

    def stop(self):
        stop(self.proc)
        self.log.close()


class TangoDatabase:
    """MariaDB on a private data folder, socket and loopback port, the Tango schema that Debian's
    tango-db ships loaded into a database named `tango`, and DataBaseds on a loopback port."""

    SCHEMA = "/usr/share/dbconfig-common/data/tango-db/install/mysql"
    DATABASEDS = "/usr/lib/tango/DataBaseds"
    ACCESS_CONTROL = "/usr/lib/tango/TangoAccessControl"

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="valdane-tango-db-")
        self.socket = os.path.join(self.dir, "mysqld.sock")
        self.sql_port, self.tango_port = free_port(), free_port()
        self.host = "127.0.0.1:%d" % self.tango_port
        self.procs = []
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _run(self, *args, stdin=None):
        subprocess.run(args, check=True, stdin=stdin, capture_output=True, timeout=START_LIMIT)

    def _sql(self, statements):
        self._run("mariadb", "--no-defaults", "--socket=" + self.socket, "-uroot", "-e", statements)

    def _start(self):
        data = os.path.join(self.dir, "data")
        user = ["--user=root"] if os.geteuid() == 0 else []
        self._run("mariadb-install-db", "--no-defaults", "--datadir=" + data, "--auth-root-authentication-method=normal",
                  "--skip-test-db", *user)
        log = open(os.path.join(self.dir, "mariadb.log"), "w")
        self.procs.append(subprocess.Popen(
            ["mariadbd", "--no-defaults", "--datadir=" + data, "--socket=" + self.socket,
             "--port=%d" % self.sql_port, "--bind-address=127.0.0.1", "--pid-file=" + os.path.join(self.dir, "pid"),
             "--log-error=" + os.path.join(self.dir, "mariadb.err"), "--skip-log-bin",
             # Tango's tables rely on the defaults of a server that is not in strict mode (its
             # access control inserts rows without their `updated` time).
             "--sql-mode=NO_ENGINE_SUBSTITUTION", *user],
            stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL))
        until(lambda: subprocess.run(["mariadb-admin", "--no-defaults", "--socket=" + self.socket, "-uroot", "ping"],
                                     capture_output=True, timeout=START_LIMIT).returncode == 0,
              what="MariaDB answering")
        self._sql("CREATE DATABASE tango; CREATE USER 'tango'@'127.0.0.1' IDENTIFIED BY 'tango-test';"
                  "GRANT ALL ON tango.* TO 'tango'@'127.0.0.1';")
        with open(self.SCHEMA, "rb") as schema:
            self._run("mariadb", "--no-defaults", "--socket=" + self.socket, "-uroot", "tango", stdin=schema)
        self._serve("databaseds", [self.DATABASEDS, "2", "-ORBendPoint", "giop:tcp:127.0.0.1:%d" % self.tango_port])
        until(lambda: answers("tango://%s/sys/database/2" % self.host), what="DataBaseds answering")

    def _serve(self, name, args):
        """Starts one of Tango's own servers that reach MariaDB (DataBaseds, TangoAccessControl)."""
        env = dict(os.environ, MYSQL_HOST="127.0.0.1:%d" % self.sql_port, MYSQL_USER="tango",
                   MYSQL_PASSWORD="tango-test", MYSQL_DATABASE="tango", TANGO_HOST=self.host)
        log = open(os.path.join(self.dir, name + ".log"), "w")
        self.procs.append(subprocess.Popen(args, env=env, stdout=log, stderr=subprocess.STDOUT,
                                           stdin=subprocess.DEVNULL))

    def start_access_control(self):
        """Tango's access control (Debian's tango-accesscontrol), named in the control system's
        Services property: from then on clients ask it who may write."""
        import tango
        self._serve("accesscontrol", [self.ACCESS_CONTROL, "1"])
        until(lambda: answers("tango://%s/sys/access_control/1" % self.host), what="TangoAccessControl answering")
        host, port = self.host.split(":")
        tango.Database(host, int(port)).put_property("CtrlSystem", {"Services": ["AccessControl/tango:sys/access_control/1"]})
        return tango.DeviceProxy("tango://%s/sys/access_control/1" % self.host)

    def stop(self):
        for proc in reversed(self.procs):
            stop(proc)
        self.procs = []
        shutil.rmtree(self.dir, ignore_errors=True)
