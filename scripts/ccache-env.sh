# Sourced by the build scripts: the compiler cache, so that a second build
# on the same machine compiles only what changed. Sets ccache_args to the
# CMake arguments that put ccache in front of the compiler (empty without
# ccache). Expects $root, the clone's top directory.
#
# The cache lives under the user's cache directory, whatever a ccache.conf
# or an old ~/.ccache says; CCACHE_DIR set in the environment wins. Paths
# under the clone are hashed relative to it and the working directory is
# left out of the hash, so a clone elsewhere on the machine hits the same
# entries. The precompiled headers of the tests need the sloppiness below:
# the header is made anew in each build directory (new time stamps), and
# ccache then hashes the precompiled file itself instead.
ccache_args=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
  export CCACHE_BASEDIR=$root
  export CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  ccache_args=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
