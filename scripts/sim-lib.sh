# Sourced by the scripts that run the simulator beside a viewer.
# start_sim OUT COMMAND...: starts the simulator COMMAND in the background with its output in OUT,
# and once it listens sets sim (its process) and port (its port on 127.0.0.1); fails when it does
# not start within five seconds.
start_sim() {
  local out=$1
  shift
  "$@" >"$out" &
  sim=$!
  for _ in $(seq 100); do
    grep -q listening "$out" && break
    sleep 0.05
  done
  port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$out")
  [ -n "$port" ]
}
