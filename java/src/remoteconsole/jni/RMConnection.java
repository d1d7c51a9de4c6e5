package remoteconsole.jni;

/** The connection to the management controller: field lookup, connect, login. */
public class RMConnection {
    static {
        NativeLibrary.load();
    }

    /** Looks up "ip" and "port" in the parameter class and "userName" and "passwd" in the credentials class. */
    public native boolean init(Class<?> connectionInfoClass, Class<?> credentialsClass);

    /** Connects and runs the version and security exchange. */
    public native boolean keepActive(ConnectionInfo info);

    /** Logs in and runs the initialisation messages. */
    public native boolean checkValidUser(Credentials credentials);
}
