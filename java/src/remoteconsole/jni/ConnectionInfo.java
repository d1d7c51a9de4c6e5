package remoteconsole.jni;

/**
 * Where the controller listens. The native side reads the fields "ip" and "port" by name
 * ({@link RMConnection#init} looks them up), so a host may pass a class of its own with the same two.
 */
public class ConnectionInfo {
    /** The controller's host name or numeric address (IPv4 or IPv6), at most 51 bytes in modified UTF-8. */
    public String ip;
    /** The controller's TCP port, 1 to 65535. */
    public int port;

    /**
     * The two fields as given; nothing is checked until {@link RMConnection#keepActive}.
     *
     * @param ip the host name or address
     * @param port the TCP port
     */
    public ConnectionInfo(String ip, int port) {
        this.ip = ip;
        this.port = port;
    }
}
