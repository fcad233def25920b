#!/bin/sh
# Runs a command on a virtual screen of its own (Xvfb through xvfb-run). xvfb-run -a takes the
# first display number without a lock file; starting the search at a number drawn from this
# process's id keeps parallel runs (ctest -j, other checkouts) from racing for the same one.
exec xvfb-run -a -n "$(($$ % 400 + 100))" -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
