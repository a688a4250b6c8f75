#!/usr/bin/env bash
# Installs the Debian 12 packages Kubrix needs to build, test and run.
# Idempotent: when everything is present it prints nothing and touches nothing.
set -euo pipefail

# ffmpeg: recorded video frames are assembled into an MP4 when it is there.
# clang-14, libfuzzer-14-dev: the fuzz targets (scripts/fuzz.sh).
# libopenblas0-pthread: an optimised BLAS for the sparse Cholesky factorisation
# (about 13 times faster than the reference BLAS on a 20^3 block).
# xdotool, imagemagick: scripts/screenshots.sh drives the window and saves the screen.
# petsc-dev, openmpi-bin, libopenmpi-dev: the multigrid FEA solver, also across MPI ranks.
# python3-numpy, python3-pybind11, pybind11-dev, python3-pytest: the Python module and its tests;
# python3-distributed: the walker search on a Dask cluster (examples/python/evolve_dask.py).
# python3-vtk9: the tests read the VTK files the program writes back through VTK's own reader.
PKGS=(build-essential cmake g++ pkg-config
      qtbase5-dev libqt5opengl5-dev
      libassimp-dev libeigen3-dev libsuitesparse-dev libopenblas0-pthread zlib1g-dev
      libglu1-mesa-dev libgl1-mesa-dri
      libgtest-dev libbenchmark-dev
      petsc-dev openmpi-bin libopenmpi-dev
      python3-numpy python3-pybind11 pybind11-dev python3-pytest python3-distributed
      xvfb xauth
      ffmpeg xdotool imagemagick
      clang-14 libfuzzer-14-dev
      python3-vtk9)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
