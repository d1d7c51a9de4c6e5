package remoteconsole.jni;

import java.lang.System.Logger;
import java.lang.System.Logger.Level;

/**
 * Takes the native library's diagnostic lines into the host's own logging instead of the
 * process's standard output: a daemon thread takes each line ({@link RMConnection#takeDiagnostic})
 * and logs it to the {@link System.Logger} named {@value #LOGGER_NAME}, at {@code WARNING} for
 * the lines that report a failure (an error code, "failed", "error", "cannot") and at
 * {@code INFO} for the others. Nothing changes until a host asks for it: by calling
 * {@link #toSystemLogger()}, or with the system property {@code remotevideo.diagnostics=logger},
 * which {@link NativeLibrary#load()} honours.
 */
public final class Diagnostics {
    /** The name of the logger the lines go to. */
    public static final String LOGGER_NAME = "remoteconsole.native";

    private static Thread taker;
    private static boolean hooked;

    private Diagnostics() {}

    /** Sends every later diagnostic line to the System.Logger; calling it again changes nothing. */
    public static void toSystemLogger() {
        NativeLibrary.load();  // before this class's lock: load may call here
        synchronized (Diagnostics.class) {
            start();
        }
    }

    private static void start() {
        if (taker != null) {
            return;
        }
        Logger logger = System.getLogger(LOGGER_NAME);
        RMConnection.captureDiagnostics(true);
        Thread t = new Thread(() -> {
            while (true) {
                String line = RMConnection.takeDiagnostic(250);
                if (line != null) {
                    logger.log(levelOf(line), line);
                } else if (stopped(Thread.currentThread())) {
                    return;
                }
            }
        }, "remotevideo-diagnostics");
        t.setDaemon(true);
        taker = t;
        t.start();
        if (hooked) {
            return;
        }
        hooked = true;
        // A line printed just before System.exit may still wait: it is logged on the way out, as
        // far as the logging itself is still there then.
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            for (String line; (line = RMConnection.takeDiagnostic(0)) != null; ) {
                logger.log(levelOf(line), line);
            }
        }, "remotevideo-diagnostics-at-exit"));
    }

    /**
     * Prints the lines again as the library does by default. The lines still waiting are logged
     * first: it returns once the thread that logs them has ended.
     *
     * @throws InterruptedException when the calling thread is interrupted while it waits for that
     */
    public static void toStandardOutput() throws InterruptedException {
        Thread t;
        synchronized (Diagnostics.class) {
            t = taker;
            if (t == null) {
                return;
            }
            RMConnection.captureDiagnostics(false);
            taker = null;
        }
        t.join();
    }

    private static synchronized boolean stopped(Thread t) {
        return taker != t;
    }

    static Level levelOf(String line) {
        String l = line.toLowerCase(java.util.Locale.ROOT);
        return l.contains("error") || l.contains("failed") || l.contains("cannot") ? Level.WARNING : Level.INFO;
    }
}
