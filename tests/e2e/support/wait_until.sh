# Sourced by the scripts that start and watch the sandbox's programs.

# Polls a condition every 20 ms for at most $1 seconds.
wait_until() {
  local limit_s=$1
  shift
  local deadline=$((SECONDS + limit_s))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.02
  done
}
