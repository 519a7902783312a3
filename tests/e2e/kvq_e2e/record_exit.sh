#!/bin/sh
# Stands in for the program as WebDriver's browser binary: runs it, keeps its standard output
# and records its exit status, which WebDriver would not tell.
"$KVQ_PROGRAM" >"$KVQ_STDOUT_FILE"
echo $? >"$KVQ_EXIT_FILE"
