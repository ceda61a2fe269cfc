# Sourced by the scripts that build: sets $jobs from TONESCAN_JOBS (default: the cores there are).
jobs=${TONESCAN_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "TONESCAN_JOBS: '$jobs' is not a number of jobs (1 or more)" >&2
  exit 2
fi
export TONESCAN_JOBS=$jobs
