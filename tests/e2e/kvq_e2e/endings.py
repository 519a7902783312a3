"""The ways a connection ends, for the tables that follow the user's proxy through them. Each
takes a desktop with `ui` (UiProgram), `program` (ProgramEnv) and `cores()`."""
import os
import signal

from .tray import TrayMenu


def power_button(desktop):
    desktop.ui.click_css(".power")


def quit_from_tray(desktop):
    TrayMenu(desktop.program.env, desktop.program.program_pid()).click("Quit")


def kill_core(desktop):
    for pid in desktop.cores():
        os.kill(pid, signal.SIGKILL)


def kill_program(desktop):
    os.kill(desktop.program.program_pid(), signal.SIGKILL)
