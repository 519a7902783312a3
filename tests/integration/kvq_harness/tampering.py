"""kvq-invoke under strace's syscall tampering: a kill (signal=SIGKILL) or a failure (error=EIO)
lands on entering exactly the invocation of the system call named, without any timing. strace
counts invocations thread by thread; the programs kvq-invoke starts (gsettings and the like) are
let go at their exec, so only kvq-invoke's own calls are tampered with."""
import shutil
import subprocess


def strace_works():
    if not shutil.which("strace"):
        return False
    return subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"],
                          capture_output=True).returncode == 0


def tampered_run(program, lines, env, *strace_options, trace="/dev/null"):
    """Runs `program` with the input `lines` under strace with `strace_options` (each "-e",
    "inject=..." pair, or a trace filter); its output goes to `trace`. The completed process."""
    command = ["strace", "-f", "-b", "execve", "-qq", "-o", str(trace), *strace_options,
               str(program)]
    return subprocess.run(command, input="".join(line + "\n" for line in lines),
                          capture_output=True, text=True, env=env, timeout=60)
