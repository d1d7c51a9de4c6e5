package remoteconsole.jni;

/**
 * The connection to the management controller: field lookup, connect, login. The first use of the
 * class loads the native library ({@link NativeLibrary}), and throws its {@link UnsatisfiedLinkError}
 * when there is none. The library keeps one connection per process, so every RMConnection reaches
 * the same one. The three methods come in this order, on the set-up thread (the one that then
 * calls {@code RemoteVideo.start}); none calls back into Java, and none throws: a failure is false
 * and a line on standard output (or standard error), as each says.
 *
 * <p>After a false from {@link #init}, {@link #keepActive} or {@link #checkValidUser}, and after a
 * {@code RemoteVideo.init} that set no viewer up, and after a false from the recording calls,
 * {@link #lastFailure} says why in one line. The
 * static methods below may be called at any time, from any thread.
 */
public class RMConnection {
    /** Nothing to set up: the state is the library's, one per process. */
    public RMConnection() {}

    static {
        NativeLibrary.load();
    }

    /**
     * Looks up "ip" and "port" in the parameter class and "userName" and "passwd" in the credentials
     * class, for {@link #keepActive} and {@link #checkValidUser}. May be called again, with other classes.
     *
     * @param connectionInfoClass a class with the fields {@code String ip} and {@code int port},
     *     such as {@link ConnectionInfo}
     * @param credentialsClass a class with the fields {@code String userName} and {@code String passwd},
     *     such as {@link Credentials}
     * @return true when all four fields were found
     */
    public native boolean init(Class<?> connectionInfoClass, Class<?> credentialsClass);

    /**
     * Connects and runs the version and security exchange; a connection made before is closed first.
     * Refused while a viewer is bound ({@code RemoteVideo.destory} first). A host name of more than
     * 51 bytes is refused. Resolver and socket failures are lines on standard error, a refused
     * connection a line on standard output.
     *
     * <p>The whole call, name look-up included, ends within the socket wait ({@link #setSocketWait},
     * 30 s by default). A {@code RemoteVideo.destory} or another keepActive from another thread ends
     * it at once: it returns false. The connection becomes the library's only when the exchange went
     * through; after a false there is none.
     *
     * @param info an object of the class given to {@link #init} as the first
     * @return false for anything but a controller that took the exchange, and while a viewer is bound
     *     ({@link #lastFailure} says why)
     */
    public native boolean keepActive(ConnectionInfo info);

    /**
     * Logs in and runs the initialisation messages, once per connection. A user name or password of
     * more than 23 bytes is refused; the password is never printed. The whole call ends within the
     * socket wait, and at once when a {@code RemoteVideo.destory} or a keepActive comes from another
     * thread.
     *
     * @param credentials an object of the class given to {@link #init} as the second
     * @return false for a refused login, a missing field, a connection that failed on the way, or a
     *     second login on the same connection ({@link #lastFailure} says which; for a refused login
     *     with the controller's reason)
     */
    public native boolean checkValidUser(Credentials credentials);

    /**
     * Why the last set-up or recording call failed: {@link #init}, {@link #keepActive},
     * {@link #checkValidUser}, {@code RemoteVideo.init}, {@code screenRecordingStartCapture},
     * {@code screenRecordingStopCapture} or {@code screenRecordingLoad}, whichever came last in the
     * process. One line that starts with the call's name in brackets, for example {@code
     * [keepActive] 127.0.0.1 port 5900: Connection refused}; after a recording that failed, the
     * stop's line gives the reason the recording ended with, for example {@code
     * [screenRecordingStopCapture] cannot write /data/a.rec: No space left on device}. Never the
     * password.
     *
     * @return the line, or null when the last of those calls went through
     */
    public static native String lastFailure();

    /**
     * Sets the socket wait, from 1 ms to an hour (default 30000, or the environment variable
     * REMOTEVIDEO_SOCKET_WAIT_MS): how long a read in {@code runImage} waits for the controller's next
     * byte, how long a send waits for room, and how long keepActive and checkValidUser may take in all.
     * It holds for every later call, on the current connection too.
     *
     * @param millis the wait in milliseconds, 1 to 3600000
     * @return false (and a line) for a value out of range; the wait stays as it was
     */
    public static native boolean setSocketWait(int millis);

    /**
     * On: the library's diagnostic lines no longer go to the process's standard output and error but
     * wait, up to 1000 of them, for {@link #takeDiagnostic}. Off: they are printed again. The
     * default is off. {@link Diagnostics#toSystemLogger()} does both and hands them to a
     * {@link System.Logger}.
     *
     * @param on true to keep the lines for {@link #takeDiagnostic}, false to print them again
     */
    public static native void captureDiagnostics(boolean on);

    /**
     * The oldest diagnostic line that waits (without its line break), waiting up to {@code waitMillis}
     * (at most a minute) for one.
     *
     * @param waitMillis how long to wait for a line in milliseconds, 0 for not at all; more than a minute is a minute
     * @return the line, or null when none came
     */
    public static native String takeDiagnostic(int waitMillis);
}
