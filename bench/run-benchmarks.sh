#!/bin/sh
# Builds a release binary, generates the benchmark boards under build/bench (or the directory
# given) and prints every figure with the command that produced it.
set -e
cd "$(dirname "$0")/.."
exec python3 bench/bench.py ${1:+--work "$1"}
