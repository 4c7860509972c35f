# Sourced by build.sh and test.sh: compile through ccache, with one cache per
# machine outside the clone, so that a fresh clone in another folder (as CI
# makes) finds the objects an earlier build left.
#  - CCACHE_BASEDIR: paths below the clone are hashed relative to it;
#  - CCACHE_NOHASHDIR: the build folder's own path is not part of the hash
#    (the tests' objects carry no absolute folder, see tests/support/test_paths.h);
#  - the cache is capped (LOFTRA_CCACHE_SIZE), the oldest objects going first.
# LOFTRA_CCACHE_DIR chooses another cache (an empty folder for a cold run);
# LOFTRA_CCACHE=0 compiles without it. moc's outputs are cached beside it,
# in <cache>-moc (LOFTRA_MOC_CACHE_DIR, see cmake/moc-cache.py).
LOFTRA_CCACHE_CMAKE=()
if [ "${LOFTRA_CCACHE:-1}" != 0 ]; then
  if ! command -v ccache >/dev/null; then
    echo "ccache-env.sh: ccache is not installed (scripts/packages.txt lists it)" >&2
    exit 1
  fi
  export CCACHE_DIR=${LOFTRA_CCACHE_DIR:-$HOME/.cache/loftra-ccache}
  export CCACHE_BASEDIR=$top
  export CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE=${LOFTRA_CCACHE_SIZE:-20G}
  # Files' times are not trusted for equality: a fresh clone's are all new.
  export CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime
  # Qt's test library puts the clone's absolute source folder on each QtTest
  # compile's command line for QFINDTESTDATA, which no test uses (the build
  # refuses one that does, see cmake/LoftraLibrary.cmake): left out of the
  # hash, or every such compile misses the direct mode in a fresh clone and
  # is preprocessed again, seconds each.
  export CCACHE_IGNOREOPTIONS="-DQT_TESTCASE_SOURCEDIR=*"
  # A bad LOFTRA_CCACHE_SIZE ends the run here, not at the first compile.
  if ! err=$(ccache --show-config 2>&1 >/dev/null) || [ -n "$err" ]; then
    echo "ccache-env.sh: ccache refuses its settings: $err" >&2
    exit 1
  fi
  mkdir -p "$CCACHE_DIR" "$top/build"
  # This run's own results, one line a compile: the cache's counters are
  # shared with every other build on the machine.
  export CCACHE_STATSLOG=$top/build/ccache-stats.log
  : > "$CCACHE_STATSLOG"
  LOFTRA_CCACHE_CMAKE=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # moc's outputs beside it, in a cache of our own (cmake/moc-cache.py):
  # moc reads every Qt header again at each run, over a second a header.
  export LOFTRA_MOC_CACHE_DIR=${LOFTRA_MOC_CACHE_DIR:-$CCACHE_DIR-moc}
  export LOFTRA_MOC_STATSLOG=$top/build/moc-stats.log
  mkdir -p "$LOFTRA_MOC_CACHE_DIR"
  : > "$LOFTRA_MOC_STATSLOG"
fi

# One line on how much of this run's compiling the cache has spared so far.
loftra_ccache_report() {
  [ "${LOFTRA_CCACHE:-1}" != 0 ] || return 0
  awk '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit++ }
    $1 == "cache_miss" { miss++ }
    END { n = hit + miss; printf "compiler cache: %d of %d compiles from the cache (%.1f %%)\n", hit, n, n ? 100 * hit / n : 0 }' "$CCACHE_STATSLOG"
  awk '
    $1 == "hit" { hit++ } $1 == "miss" { miss++ }
    END { n = hit + miss; printf "moc cache: %d of %d moc runs from the cache (%.1f %%)\n", hit, n, n ? 100 * hit / n : 0 }' "$LOFTRA_MOC_STATSLOG"
}
