package remoteconsole.jni;

/**
 * The connection to the management controller: field lookup, connect, login. The first use of the
 * class loads the native library ({@link NativeLibrary}). The library keeps one connection per
 * process, so every RMConnection reaches the same one. The three methods come in this order, and
 * none calls back into Java.
 */
public class RMConnection {
    static {
        NativeLibrary.load();
    }

    /**
     * Looks up "ip" and "port" in the parameter class and "userName" and "passwd" in the credentials class.
     *
     * @return true when all four fields were found
     */
    public native boolean init(Class<?> connectionInfoClass, Class<?> credentialsClass);

    /**
     * Connects and runs the version and security exchange; a connection made before is closed first.
     * Refused while a viewer is bound ({@code RemoteVideo.destory} first). A host name of more than
     * 51 bytes is refused. Resolver and socket failures are lines on standard error, a refused
     * connection a line on standard output.
     *
     * @return false for anything but a controller that took the exchange
     */
    public native boolean keepActive(ConnectionInfo info);

    /**
     * Logs in and runs the initialisation messages, once per connection. A user name or password of
     * more than 23 bytes is refused; the password is never printed.
     *
     * @return false for a refused login, a missing field, a connection that failed on the way, or a
     *     second login on the same connection
     */
    public native boolean checkValidUser(Credentials credentials);
}
