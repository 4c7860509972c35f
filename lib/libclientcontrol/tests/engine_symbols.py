"""The engine's pipeline has an ErrorHandler of its own
(pipeline::ErrorHandler) and links this library: its binary must hold only
its own class, never the desktop's error policy, which it has no use for.
Reads the symbols with nm; argument: the engine binary."""
import subprocess
import sys

DESKTOP_ONLY = (
    "ErrorHandler::HandleServerVersionChanged(",
    "ErrorHandler::WipeConnection(",
    "ErrorHandler::PauseConnection(",
    "ToSessionError(",
    "ToConnectionError(",
)
ENGINE_OWN = "pipeline::ErrorHandler::Handle()"


def main(engine):
    out = subprocess.run(["nm", "-C", "--defined-only", engine], check=True, capture_output=True,
                         text=True).stdout
    names = [line.split(" ", 2)[-1] for line in out.splitlines()]
    wrong = [n for n in names if n.startswith(DESKTOP_ONLY)]
    if wrong:
        print("the engine holds the desktop's error policy:\n  " + "\n  ".join(wrong))
        return 1
    if ENGINE_OWN not in names:
        print("the engine's own %s is missing: are these the engine's symbols?" % ENGINE_OWN)
        return 1
    print("%d symbols, the engine's ErrorHandler only" % len(names))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
