"""Loopback TCP endpoints for delay tests: one that accepts, one that refuses and one whose accept
queue is full, so that connection attempts get no answer at all."""
import select
import socket
import threading


class AcceptingListener:
    """Accepts every connection on 127.0.0.1 and closes it at once; `accepted` counts them."""

    def __init__(self):
        self.accepted = 0
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(128)
        self.port = self.sock.getsockname()[1]
        self._stopping = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stopping:
            try:
                client, _ = self.sock.accept()
            except OSError:
                return
            if not self._stopping:
                self.accepted += 1
            client.close()

    def close(self):
        self._stopping = True
        # Wake the accept call with one last connection, then stop listening.
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=2).close()
        except OSError:
            pass
        self._thread.join(timeout=5)
        self.sock.close()


class RefusingPort:
    """A port held by a socket that is bound but not listening: connections are refused."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]

    def close(self):
        self.sock.close()


class SilentListener:
    """A listener with a one-place accept queue that is filled and never served: the kernel drops
    further connection attempts, so a client waits without an answer."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(0)
        self.port = self.sock.getsockname()[1]
        self._clients = []
        for _ in range(16):
            client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            client.setblocking(False)
            self._clients.append(client)
            client.connect_ex(("127.0.0.1", self.port))
            _, writable, _ = select.select([], [client], [], 0.1)
            if not writable:
                return  # this attempt hangs: the queue is full
        raise RuntimeError("could not fill the accept queue")

    def close(self):
        for client in self._clients:
            client.close()
        self.sock.close()

