# The parts of Nautilus 4.0 a menu extension uses.


class MenuProvider:
    pass


class MenuItem:
    def __init__(self, name, label, tip='', icon=None):
        self.name, self.label, self.tip = name, label, tip
        self._handlers = []

    def connect(self, signal, handler, *data):
        assert signal == 'activate', signal
        self._handlers.append((handler, data))

    def activate(self):
        for handler, data in self._handlers:
            handler(self, *data)
