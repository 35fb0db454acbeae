# Varnholt's items in the right-click menu of Nautilus (GNOME Files), loaded
# by nautilus-python (python3-nautilus) from share/nautilus-python/extensions.
# "Encrypt with Varnholt" for local files and folders, "Decrypt with Varnholt"
# when every selected file is a container.
import os
import subprocess
import threading

import gi

try:
    gi.require_version('Nautilus', '4.0')
except ValueError:
    gi.require_version('Nautilus', '3.0')
from gi.repository import GObject, Nautilus

CONTAINER_TYPE = 'application/x-varnholt-container'
MAGIC = b'WQKE'

LABELS = {
    'en': {
        'encrypt': ('Encrypt with Varnholt', "Encrypt for a correspondent's public key"),
        'decrypt': ('Decrypt with Varnholt', 'Decrypt the encrypted files'),
    },
    'ja': {
        'encrypt': ('Varnholt で暗号化', '相手の公開鍵で暗号化します'),
        'decrypt': ('Varnholt で復号化', '暗号化ファイルを復号化します'),
    },
}


def language():
    # The variables in gettext's order; the first one set decides.
    for name in ('LANGUAGE', 'LC_ALL', 'LC_MESSAGES', 'LANG'):
        value = os.environ.get(name, '')
        if value:
            return 'ja' if value.split(':')[0].startswith('ja') else 'en'
    return 'en'


def local_path(info):
    # gvfs gives remote places a FUSE path too; the program reads only what
    # lies on this machine, so only file: URIs count.
    if info.get_uri_scheme() != 'file':
        return None
    return info.get_location().get_path()


def is_container(info, path):
    if info.is_directory():
        return False
    if info.get_mime_type() == CONTAINER_TYPE:
        return True
    # A FIFO or a device would block the menu.
    if not os.path.isfile(path):
        return False
    try:
        with open(path, 'rb') as stream:
            return stream.read(len(MAGIC)) == MAGIC
    except OSError:
        return False


def launch(arguments):
    # No shell: the paths are arguments as they are. A session of its own, so
    # the program outlives Nautilus; a thread reaps it when it ends.
    process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    threading.Thread(target=process.wait, daemon=True).start()


class VarnholtMenuProvider(GObject.GObject, Nautilus.MenuProvider):
    # Nautilus 43 (API 4.0) calls get_file_items(files), older ones
    # get_file_items(window, files).
    def get_file_items(self, *arguments):
        files = arguments[-1]
        if not files:
            return []
        paths = [local_path(info) for info in files]
        if None in paths:
            return []
        texts = LABELS[language()]
        items = [self._item('encrypt', texts, ['varnholt', '--encrypt'] + paths)]
        if all(is_container(info, path) for info, path in zip(files, paths)):
            items.append(self._item('decrypt', texts, ['varnholt'] + paths))
        return items

    def get_background_items(self, *arguments):
        return []

    @staticmethod
    def _item(action, texts, command):
        label, tip = texts[action]
        item = Nautilus.MenuItem(name='Varnholt::' + action, label=label, tip=tip)
        item.connect('activate', lambda _item: launch(command))
        return item
