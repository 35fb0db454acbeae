# Stand-in for PyGObject, enough for a Nautilus extension to load: it records
# the versions asked for and offers what gi.repository.Nautilus 4.0 offers.
required = {}


def require_version(namespace, version):
    if namespace == 'Nautilus' and version != '4.0':
        raise ValueError('Namespace Nautilus not available for version ' + version)
    required[namespace] = version
