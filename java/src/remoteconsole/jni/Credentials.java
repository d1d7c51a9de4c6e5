package remoteconsole.jni;

/**
 * The login. The native side reads the fields "userName" and "passwd" by name
 * ({@link RMConnection#init} looks them up), so a host may pass a class of its own with the same two.
 */
public class Credentials {
    /** The user name, 1 to 23 bytes in modified UTF-8. */
    public String userName;
    /** The password, at most 23 bytes in modified UTF-8; the library never prints it. */
    public String passwd;

    /**
     * The two fields as given; nothing is checked until {@link RMConnection#checkValidUser}.
     *
     * @param userName the user name
     * @param passwd the password
     */
    public Credentials(String userName, String passwd) {
        this.userName = userName;
        this.passwd = passwd;
    }
}
