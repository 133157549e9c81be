#!/usr/bin/env bash
# The Linux module exports exactly the two entry points and links no GL library.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/module_checks.sh
check_so build/QivoraMoravelle.so
