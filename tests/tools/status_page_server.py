#!/usr/bin/python3
"""A version status page over HTTPS on 127.0.0.1, for the version-check tests.

Makes a test CA and a server certificate for 127.0.0.1 with openssl in FOLDER (FOLDER/ca.pem is
the CA to trust), then serves:

  /CLI_VERSION_STATUS  a page announcing 3.2.17 with the change texts of 3.2.17 and 3.2.16
  /equal               a page announcing 3.2.15
  /short               a page announcing "3.2"
  /redirect            a redirect to /CLI_VERSION_STATUS
  /loop                a redirect to itself
  /endless             a body sent as fast as it goes, without end
  /huge                a body announced as 100 MB
  /trickle             a body of one byte every 0.1 s, without end

Each request's path and Cache-Control header go to FOLDER/requests.log. A second port accepts
connections and never answers. When both listen, one line "PORT SILENT_PORT" is printed; the
server ends when its standard input is closed (or when it is killed).

Usage: status_page_server.py FOLDER
"""
import http.server
import os
import socket
import ssl
import subprocess
import sys
import threading
import time

PAGE = """<html><body>
<p>CURRENT_VERSION = &#8216;{current}&#8217;</p>
<p>CHANGES: &#8216;Added sweep triggers&#8217;</p>
<p>PREVIOUS_VERSION = &#8216;3.2.16&#8217;</p>
<p>CHANGES: &#8216;Faster connect&#8217;</p>
<p>PREVIOUS_VERSION = &#8216;3.2.15&#8217;</p>
<p>CHANGES: &#8216;First release of scripts&#8217;</p>
</body></html>
"""
PAGES = {'/CLI_VERSION_STATUS': '3.2.17', '/equal': '3.2.15', '/short': '3.2'}
REDIRECTS = {'/redirect': '/CLI_VERSION_STATUS', '/loop': '/loop'}


def make_certificates(folder):
    def openssl(*args):
        subprocess.run(['openssl', *args], check=True, capture_output=True, cwd=folder)

    ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes']
    openssl('req', '-x509', *ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2',
            '-subj', '/CN=Valdane test CA',
            '-addext', 'basicConstraints=critical,CA:TRUE',
            '-addext', 'keyUsage=critical,keyCertSign,cRLSign')
    openssl('req', *ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1')
    with open(os.path.join(folder, 'server.ext'), 'w') as f:
        f.write('subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n'
                'keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n')
    openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key',
            '-CAcreateserial', '-out', 'server.pem', '-days', '2', '-extfile', 'server.ext')


class Handler(http.server.BaseHTTPRequestHandler):
    log_path = None

    def do_GET(self):
        with open(self.log_path, 'a') as log:
            log.write('%s Cache-Control: %s\n' % (self.path, self.headers.get('Cache-Control')))
        if self.path in PAGES:
            body = PAGE.format(current=PAGES[self.path]).encode()
            self.send_response(200)
            self.send_header('Content-Type', 'text/html; charset=utf-8')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path in ('/endless', '/huge', '/trickle'):
            self.send_response(200)
            if self.path == '/huge':
                self.send_header('Content-Length', str(100 * 1000 * 1000))
            self.end_headers()
            chunk = b'.' if self.path == '/trickle' else b'CURRENT_VERSION ' * 4096
            try:
                while True:  # until the client gives up
                    self.wfile.write(chunk)
                    if self.path == '/trickle':
                        self.wfile.flush()
                        time.sleep(0.1)
            except OSError:
                pass
        elif self.path in REDIRECTS:
            self.send_response(302)
            self.send_header('Location', REDIRECTS[self.path])
            self.send_header('Content-Length', '0')
            self.end_headers()
        else:
            self.send_error(404)

    def log_message(self, *args):
        pass


def main():
    folder = sys.argv[1]
    make_certificates(folder)
    Handler.log_path = os.path.join(folder, 'requests.log')
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, 'server.pem'), os.path.join(folder, 'server.key'))
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    silent = socket.socket()
    silent.bind(('127.0.0.1', 0))
    silent.listen(8)  # never accepted: the handshake completes in the kernel, no reply follows
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], silent.getsockname()[1], flush=True)
    sys.stdin.read()


if __name__ == '__main__':
    main()
