"""The Nautilus extension, loaded from its file as nautilus-python loads it,
with a stand-in for the gi module (beside this file) in place of PyGObject and
Nautilus, and a stand-in varnholt first on PATH that records its arguments.
Usage: nautilus_extension_test.py EXTENSION.py"""
import importlib.util
import os
import pathlib
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gi  # noqa: E402  (the stand-in)
from gi.repository import Nautilus  # noqa: E402

EXTENSION = pathlib.Path(sys.argv.pop(1)).resolve()
CONTAINER = 'application/x-varnholt-container'
EN = {'encrypt': 'Encrypt with Varnholt', 'decrypt': 'Decrypt with Varnholt'}
JA = {'encrypt': 'Varnholt で暗号化', 'decrypt': 'Varnholt で復号化'}


class Location:
    def __init__(self, path):
        self._path = path

    def get_path(self):
        return self._path


class FileInfo:
    """What Nautilus hands an extension for one selected file."""

    def __init__(self, uri, mime, path=None):
        self._uri, self._mime, self._path = uri, mime, path

    def get_uri_scheme(self):
        return self._uri.split(':', 1)[0]

    def get_location(self):
        # gvfs gives a remote file a local path through its FUSE mount.
        return Location(self._path or '/run/user/1000/gvfs/sftp:host=example.org/remote.txt')

    def is_directory(self):
        return self._mime == 'inode/directory'

    def get_mime_type(self):
        return self._mime


def load_provider():
    spec = importlib.util.spec_from_file_location('varnholt_extension', EXTENSION)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    providers = [value for value in vars(module).values()
                 if isinstance(value, type) and issubclass(value, Nautilus.MenuProvider)]
    assert len(providers) == 1, providers
    return providers[0]()


class NautilusExtensionTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = pathlib.Path(scratch.name)
        self.environ = dict(os.environ)
        self.addCleanup(lambda: (os.environ.clear(), os.environ.update(self.environ)))
        os.environ.pop('LANGUAGE', None)
        os.environ.pop('LC_ALL', None)
        os.environ.pop('LC_MESSAGES', None)
        os.environ['LANG'] = 'C.UTF-8'
        self.provider = load_provider()

    def make(self, name, content=b'plain text\n', mime='text/plain'):
        path = self.dir / name
        if mime == 'inode/directory':
            path.mkdir()
        elif mime == 'inode/fifo':
            os.mkfifo(path)
        else:
            path.write_bytes(content)
        return FileInfo(path.as_uri(), mime, str(path))

    def offered(self, files, *window):
        return [item.name.split('::')[1] for item in self.provider.get_file_items(*window, files)]

    def test_items_offered_for_a_selection(self):
        self.assertEqual(gi.required, {'Nautilus': '4.0'})
        plain = self.make('report.pdf', b'%PDF-1.7', 'application/pdf')
        folder = self.make('Photos', mime='inode/directory')
        container = self.make('report.pdf.enj', b'WQKE\x01\x00rest', CONTAINER)
        # No *.enj name and a type guessed from the bytes as something else:
        # the extension reads the magic itself.
        renamed = self.make('attachment', b'WQKE\x01\x00rest', 'application/octet-stream')
        # Says container by name, holds something else: the type decides.
        named = self.make('named.enj', b'other bytes', CONTAINER)
        short = self.make('short', b'WQ', 'application/octet-stream')
        fifo = self.make('pipe', mime='inode/fifo')  # never opened: that would block the menu
        remote = FileInfo('sftp://example.org/remote.txt', 'text/plain')
        both = ['encrypt', 'decrypt']
        cases = [
            ('plain file', [plain], ['encrypt']),
            ('folder', [folder], ['encrypt']),
            ('container', [container], both),
            ('container by its bytes', [renamed], both),
            ('containers', [container, renamed, named], both),
            ('container and file', [container, plain], ['encrypt']),
            ('container and folder', [folder, container], ['encrypt']),
            ('too short for the magic', [short], ['encrypt']),
            ('FIFO', [fifo], ['encrypt']),
            ('remote file', [remote], []),
            ('local and remote', [plain, remote], []),
            ('nothing', [], []),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.offered(files), expected)
                # The older API passes the window first.
                self.assertEqual(self.offered(files, object()), expected)

    def test_labels_follow_the_language(self):
        container = self.make('a.enj', b'WQKE', CONTAINER)
        for variables, labels in [({'LANG': 'ja_JP.UTF-8'}, JA), ({'LANG': 'C.UTF-8'}, EN),
                                  ({'LANG': 'ja_JP.UTF-8', 'LC_ALL': 'en_US.UTF-8'}, EN),
                                  ({'LANG': 'C', 'LANGUAGE': 'ja:en'}, JA)]:
            with self.subTest(**variables):
                os.environ.update(variables)
                items = self.provider.get_file_items([container])
                self.assertEqual({item.name.split('::')[1]: item.label for item in items}, labels)
                self.assertTrue(all(item.tip for item in items))
                for name in variables:
                    del os.environ[name]

    def test_activating_starts_varnholt_with_the_paths(self):
        bin_dir = self.dir / 'bin'
        bin_dir.mkdir()
        varnholt = bin_dir / 'varnholt'
        varnholt.write_text('#!/bin/sh\n'
                            'read -r _ _ _ _ _ session _ </proc/$$/stat\n'
                            'printf "%s\\0" "$session" "$@" >"$VARNHOLT_RECORD.part"\n'
                            'mv "$VARNHOLT_RECORD.part" "$VARNHOLT_RECORD"\n')
        varnholt.chmod(0o755)
        os.environ['PATH'] = f'{bin_dir}{os.pathsep}{os.environ["PATH"]}'
        # Where a shell would run the $(touch ran) below.
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.dir)

        # Names a shell would split, expand or run.
        files = [self.make('two words $(touch ran) *.txt'), self.make('行\n改行 "q"'),
                 self.make('-rf', mime='inode/directory')]
        containers = [self.make("it's.enj", b'WQKE', CONTAINER), self.make('b.enj', b'WQKE', CONTAINER)]
        paths = [info.get_location().get_path() for info in files]
        container_paths = [info.get_location().get_path() for info in containers]
        for selection, action, expected in [(files, 'encrypt', ['--encrypt'] + paths),
                                            (containers, 'decrypt', container_paths),
                                            (containers, 'encrypt', ['--encrypt'] + container_paths)]:
            with self.subTest(action=action, count=len(selection)):
                record = self.dir / 'record'
                os.environ['VARNHOLT_RECORD'] = str(record)
                items = {item.name.split('::')[1]: item for item in self.provider.get_file_items(selection)}
                items[action].activate()
                deadline = time.monotonic() + 20
                while not record.exists() and time.monotonic() < deadline:
                    time.sleep(0.02)
                session, *arguments = record.read_bytes().decode().split('\0')[:-1]
                self.assertEqual(arguments, expected)
                self.assertTrue(all(os.path.isabs(argument) for argument in expected[-len(selection):]))
                # Detached: a session of its own, not the file manager's.
                self.assertNotEqual(int(session), os.getsid(0))
                record.unlink()
        self.assertFalse((self.dir / 'ran').exists())


if __name__ == '__main__':
    unittest.main(verbosity=2)
