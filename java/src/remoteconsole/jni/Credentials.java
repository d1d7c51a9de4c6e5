package remoteconsole.jni;

/** The login. The native side reads the fields "userName" and "passwd". */
public class Credentials {
    public String userName;
    public String passwd;

    public Credentials(String userName, String passwd) {
        this.userName = userName;
        this.passwd = passwd;
    }
}
