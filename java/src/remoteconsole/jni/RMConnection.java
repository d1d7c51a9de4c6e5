package remoteconsole.jni;

/**
 * The connection to the management controller: field lookup, connect, login. The first use of the
 * class loads the native library ({@link NativeLibrary}), and throws its {@link UnsatisfiedLinkError}
 * when there is none. The library keeps one connection per process, so every RMConnection reaches
 * the same one. The three methods come in this order, on the set-up thread (the one that then
 * calls {@code RemoteVideo.start}); none calls back into Java, and none throws: a failure is false
 * and a line on standard output (or standard error), as each says.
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
     * connection a line on standard output. Waits at most REMOTEVIDEO_SOCKET_WAIT_MS (30 s by
     * default) for the connection over all the addresses the name resolves to.
     *
     * @param info an object of the class given to {@link #init} as the first
     * @return false for anything but a controller that took the exchange, and while a viewer is bound
     */
    public native boolean keepActive(ConnectionInfo info);

    /**
     * Logs in and runs the initialisation messages, once per connection. A user name or password of
     * more than 23 bytes is refused; the password is never printed.
     *
     * @param credentials an object of the class given to {@link #init} as the second
     * @return false for a refused login, a missing field, a connection that failed on the way, or a
     *     second login on the same connection
     */
    public native boolean checkValidUser(Credentials credentials);
}
