package remoteconsole.jni;

/** Where the controller listens. The native side reads the fields "ip" and "port". */
public class ConnectionInfo {
    public String ip;
    public int port;

    public ConnectionInfo(String ip, int port) {
        this.ip = ip;
        this.port = port;
    }
}
