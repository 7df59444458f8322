// One parameter set: decimal-text parameter ids to integer values (products
// may nest maps under their own keys), guarded by a recursive mutex.
#pragma once

#include <QRecursiveMutex>
#include <QVariantMap>

#include <atomic>

class CParamManager {
public:
    CParamManager();
    virtual ~CParamManager();

    // 0 when the id was never stored or its value is not a number.
    int parameter(int id) const;
    void setParameter(int id, int value);
    void setParameterMap(const QVariantMap& map);
    QVariantMap parameterMap() const;

    bool isModified() const { return m_modified.load(); }
    void setModified(bool modified) { m_modified.store(modified); }

    QRecursiveMutex& mutex() const { return m_mutex; }

    static QString key(int number) { return QString::number(number); }

    CParamManager(const CParamManager&) = delete;
    CParamManager& operator=(const CParamManager&) = delete;

protected:
    // The map a variant holds, changed where it lies; a variant that holds
    // something else (or nothing) becomes an empty map first, as toMap()
    // reads it. Nested sets change in place instead of copying each level.
    static QVariantMap& mapIn(QVariant& variant);

    QVariantMap m_params;
    mutable QRecursiveMutex m_mutex;
    // Read and written without the mutex.
    std::atomic<bool> m_modified{false};
};
